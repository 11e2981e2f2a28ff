// Signed downloads of the launcher's client files for nginx (njs 0.7, which has no
// for...of), by key and by digest. The same checks as the reference server: "X-Timestamp"
// within 300 s of this server's clock and "X-Signature" the HMAC-SHA256 of it under a
// shared key (403 otherwise); the key percent-decoded once and refused when it would leave
// the client folder (400). nginx itself then sends the file (404 when there is none).
import crypto from 'crypto';
import fs from 'fs';

const WINDOW_SECONDS = 300;

// The shared keys: from the file named by $launcher_signing_key_file, one a line (two
// while launchers move from one key to the next; a line end after a key is not part of
// it), else from the environment (LAUNCHER_SIGNING_KEY, and LAUNCHER_SIGNING_KEY_PREVIOUS
// during a rotation); null, with a line in nginx's error log, when there is none to be had
// (the operator's to mend, not the player's).
function signingKeys(r) {
    const file = r.variables.launcher_signing_key_file;
    if (file) {
        let text;
        try {
            text = fs.readFileSync(file).toString();
        } catch (e) {
            r.error('launcher: cannot read the signing key ' + file + ': ' + e.message);
            return null;
        }
        const keys = text.split('\n').map(function (line) { return line.replace(/\r$/, ''); })
            .filter(function (line) { return line !== ''; });
        if (keys.length === 0) {
            r.error('launcher: the signing key file ' + file + ' holds no key');
            return null;
        }
        return keys;
    }
    const keys = [process.env.LAUNCHER_SIGNING_KEY || '', process.env.LAUNCHER_SIGNING_KEY_PREVIOUS || '']
        .filter(function (key) { return key !== ''; });
    if (keys.length === 0) {
        r.error('launcher: no signing key: set $launcher_signing_key_file, or pass ' +
                'LAUNCHER_SIGNING_KEY to nginx (env LAUNCHER_SIGNING_KEY; in nginx.conf)');
        return null;
    }
    return keys;
}

function equalInConstantTime(a, b) {
    if (a.length !== b.length) return false;
    let diff = 0;
    for (let i = 0; i < a.length; i++) diff |= a.charCodeAt(i) ^ b.charCodeAt(i);
    return diff === 0;
}

// Signed with one of `keys` within the window of this server's clock.
function signatureValid(r, keys) {
    const timestamp = r.headersIn['X-Timestamp'] || '';
    const signature = r.headersIn['X-Signature'] || '';
    if (!/^[0-9]+$/.test(timestamp)) return false;
    const now = Math.floor(Date.now() / 1000);
    const sent = Number(timestamp);
    if (sent < now - WINDOW_SECONDS || sent > now + WINDOW_SECONDS) return false;
    let valid = false;
    for (let i = 0; i < keys.length; i++) {
        const expected = crypto.createHmac('sha256', keys[i]).update(timestamp).digest('hex');
        valid = equalInConstantTime(signature, expected) || valid;
    }
    return valid;
}

// A cache in front of this server (the operator's own, $launcher_cache_secret set in both)
// asks for files by digest on behalf of every player: it carries the secret instead of a
// signature, so that it keeps one answer for everyone.
function fromOwnCache(r) {
    const secret = r.variables.launcher_cache_secret || '';
    return secret !== '' && equalInConstantTime(r.headersIn['X-Launcher-Cache'] || '', secret);
}

// The "file" argument exactly as sent, percent-decoded once; null when it is missing or
// not valid percent-encoded UTF-8.
function fileArgument(r) {
    const query = r.variables.args || '';
    const pairs = query.split('&');
    for (let i = 0; i < pairs.length; i++) {
        const pair = pairs[i];
        if (!pair.startsWith('file=')) continue;
        try {
            return decodeURIComponent(pair.substring(5));
        } catch (e) {
            return null;
        }
    }
    return null;
}

// The key as a clean relative path inside the client folder, or null when it is empty,
// absolute, holds a backslash or a NUL, or climbs out with "..".
function keyInside(key) {
    if (!key || key.startsWith('/') || key.indexOf('\\') >= 0 || key.indexOf('\0') >= 0) return null;
    const kept = [];
    const elements = key.split('/');
    for (let i = 0; i < elements.length; i++) {
        const element = elements[i];
        if (element === '' || element === '.') continue;
        if (element === '..') {
            if (kept.length === 0) return null;
            kept.pop();
        } else {
            kept.push(element);
        }
    }
    return kept.length > 0 ? kept : null;
}

// Whether the request may go on; otherwise it has been answered (500 without a key, 403
// for a signature that does not hold).
function admitted(r) {
    if (fromOwnCache(r)) return true;
    const keys = signingKeys(r);
    if (keys === null) {
        // The server's own fault: launchers wait and ask again rather than give the file up.
        r.return(500, 'no signing key\n');
        return false;
    }
    if (!signatureValid(r, keys)) {
        r.return(403, 'invalid or expired signature\n');
        return false;
    }
    return true;
}

// A signed download from the client folder that `internal` names (an internal location).
function signedDownload(r, internal) {
    if (!admitted(r)) return;
    const elements = keyInside(fileArgument(r));
    if (elements === null) {
        r.return(400, 'bad file key\n');
        return;
    }
    // Encoded again for the internal address, which nginx decodes once more.
    r.internalRedirect(internal + elements.map(encodeURIComponent).join('/'));
}

// A file by its digest (the location's pattern lets only 64 hexadecimal digits through),
// from the store every release's files are in.
function fileByDigest(r) {
    if (!admitted(r)) return;
    r.internalRedirect('/launcher-files-by-digest/' + r.uri.substring(r.uri.lastIndexOf('/') + 1));
}

function download(r) {
    signedDownload(r, '/launcher-client-files/');
}

// The announced next client version's files (next-client/ beside client/).
function nextDownload(r) {
    signedDownload(r, '/launcher-next-client-files/');
}

export default { download, nextDownload, fileByDigest };
