-- wrk: signed downloads of every file of a list, in turn (scripts/bench).
-- BENCH_PATHS names the file of request paths; BENCH_TS and BENCH_SIG sign them all
-- (a timestamp holds for five minutes, longer than a run).
local paths = {}
for line in io.lines(os.getenv("BENCH_PATHS")) do paths[#paths + 1] = line end
local next_path = 0
wrk.headers["X-Timestamp"] = os.getenv("BENCH_TS")
wrk.headers["X-Signature"] = os.getenv("BENCH_SIG")

request = function()
    next_path = next_path % #paths + 1
    return wrk.format("GET", paths[next_path])
end
