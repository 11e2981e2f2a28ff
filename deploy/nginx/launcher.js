// Signed downloads of the launcher's client files for nginx (njs 0.7, which has no
// for...of). The same checks
// as the reference server: "X-Timestamp" within 300 s of this server's clock and
// "X-Signature" the HMAC-SHA256 of it under the shared key (403 otherwise); the key
// percent-decoded once and refused when it would leave the client folder (400). nginx
// itself then sends the file (404 when there is none).
import crypto from 'crypto';
import fs from 'fs';

const WINDOW_SECONDS = 300;

// The shared key: from the file named by $launcher_signing_key_file (a line end after it
// is not part of it), else from the environment; null, with a line in nginx's error log,
// when there is none to be had (the operator's to mend, not the player's).
function signingKey(r) {
    const file = r.variables.launcher_signing_key_file;
    if (file) {
        try {
            return fs.readFileSync(file).toString().replace(/\r?\n$/, '');
        } catch (e) {
            r.error('launcher: cannot read the signing key ' + file + ': ' + e.message);
            return null;
        }
    }
    const key = process.env.LAUNCHER_SIGNING_KEY || '';
    if (key === '') {
        r.error('launcher: no signing key: set $launcher_signing_key_file, or pass ' +
                'LAUNCHER_SIGNING_KEY to nginx (env LAUNCHER_SIGNING_KEY; in nginx.conf)');
        return null;
    }
    return key;
}

function equalInConstantTime(a, b) {
    if (a.length !== b.length) return false;
    let diff = 0;
    for (let i = 0; i < a.length; i++) diff |= a.charCodeAt(i) ^ b.charCodeAt(i);
    return diff === 0;
}

function signatureValid(r, key) {
    const timestamp = r.headersIn['X-Timestamp'] || '';
    const signature = r.headersIn['X-Signature'] || '';
    if (key === '' || !/^[0-9]+$/.test(timestamp)) return false;
    const now = Math.floor(Date.now() / 1000);
    const sent = Number(timestamp);
    if (sent < now - WINDOW_SECONDS || sent > now + WINDOW_SECONDS) return false;
    const expected = crypto.createHmac('sha256', key).update(timestamp).digest('hex');
    return equalInConstantTime(signature, expected);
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

// A signed download from the client folder that `internal` names (an internal location).
function signedDownload(r, internal) {
    const key = signingKey(r);
    if (key === null) {
        // The server's own fault: launchers wait and ask again rather than give the file up.
        r.return(500, 'no signing key\n');
        return;
    }
    if (!signatureValid(r, key)) {
        r.return(403, 'invalid or expired signature\n');
        return;
    }
    const elements = keyInside(fileArgument(r));
    if (elements === null) {
        r.return(400, 'bad file key\n');
        return;
    }
    // Encoded again for the internal address, which nginx decodes once more.
    r.internalRedirect(internal + elements.map(encodeURIComponent).join('/'));
}

function download(r) {
    signedDownload(r, '/launcher-client-files/');
}

// The announced next client version's files (next-client/ beside client/).
function nextDownload(r) {
    signedDownload(r, '/launcher-next-client-files/');
}

export default { download, nextDownload };
