// The least any check in njs costs (scripts/bench-servers): a handler that checks nothing
// and hands the request to nginx's static file location, as deploy/nginx does.
function redirect(r) {
    r.internalRedirect('/launcher-client-files/' + r.args.file);
}

export default { redirect };
