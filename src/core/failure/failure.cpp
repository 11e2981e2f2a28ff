#include "core/failure/failure.h"

#include "platform/shown_text.h"

namespace launcher {

namespace {

struct Row {
    ErrorCode code;
    Decision decision;
};

// The table. A code that is not here is Other: it passes, on the same origin.
//                  code                         cause                  passes other  every
constexpr Row kTable[] = {
    {ErrorCode::Network, {Cause::NoConnection, true, true, true}},
    {ErrorCode::Stalled, {Cause::NoConnection, true, true, true}},
    {ErrorCode::ServerError, {Cause::ServerFailing, true, true, true}},
    {ErrorCode::ServerBusy, {Cause::ServerFailing, true, true, true}},
    {ErrorCode::NotOnServer, {Cause::NotOnServer, false, true, false}},
    {ErrorCode::Refused, {Cause::Refused, false, true, false}},
    {ErrorCode::DigestMismatch, {Cause::Other, true, true, false}},
    {ErrorCode::TooLarge, {Cause::Oversized, false, true, false}},
    {ErrorCode::HttpStatus, {Cause::Unusable, false, true, false}},
    {ErrorCode::BadAnswer, {Cause::Unusable, false, true, false}},
    {ErrorCode::DiskFull, {Cause::DiskFull, true, false, false}},
    {ErrorCode::Busy, {Cause::Busy, true, false, false}},
    {ErrorCode::NotFound, {Cause::Vanished, true, false, false}},
    {ErrorCode::AccessDenied, {Cause::Denied, false, false, false}},
    {ErrorCode::Unsafe, {Cause::Unsafe, false, false, false}},
    {ErrorCode::SignatureInvalid, {Cause::Unusable, false, false, false}},
};

}  // namespace

Decision decide(const Error& err, bool again) {
    if (err.code() == ErrorCode::DigestMismatch && again)
        return {Cause::Corrupt, false, true, false};
    for (const Row& row : kTable)
        if (row.code == err.code()) return row.decision;
    return {Cause::Other, true, false, false};
}

std::string givenUpText(Cause cause, const std::string& rawKey, const std::string& rawPath,
                        const std::string& answerStatus, bool clocksDiffer) {
    const std::string key = shownName(rawKey, kShownNameLength);
    const std::string fullPath = shownName(rawPath, kShownNameLength);
    switch (cause) {
        case Cause::Denied:
            return "нет прав на запись: " + fullPath;
        case Cause::NotOnServer:
            return "файла " + key + " нет на сервере";
        case Cause::Refused:
            return "сервер отклоняет запрос файла " + key +
                   (clocksDiffer ? " (часы компьютера и сервера расходятся)" : "");
        case Cause::Corrupt:
            return "файл " + key + " приходит с сервера повреждённым";
        case Cause::Oversized:
            return "ответ сервера на файл " + key + " больше, чем принимает лаунчер";
        case Cause::Unusable:
            return "сервер не отдаёт файл " + key +
                   (answerStatus.empty() ? "" : ": " + answerStatus);
        default:
            return "файл " + key + " нельзя записать";
    }
}

std::string waitingText(Cause cause, const std::string& rawKey) {
    const std::string key = shownName(rawKey, kShownNameLength);
    switch (cause) {
        case Cause::Busy:
            return "файл " + key + " занят другой программой";
        case Cause::Vanished:
            return "файл " + key + " удалён другой программой";
        default:
            return "ошибка с файлом " + key;
    }
}

std::string pauseText(Cause cause) {
    return cause == Cause::ServerFailing ? "сервер временно не отвечает" : "нет связи с сервером";
}

}  // namespace launcher
