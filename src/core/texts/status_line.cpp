#include "core/texts/status_line.h"

#include <algorithm>

#include "core/texts/figures.h"
#include "platform/launcher_files.h"
#include "platform/shown_text.h"

namespace launcher::status_line {

namespace {

// A name as the window shows it; a key with no name at all is shown as such.
std::string nameShown(const std::string& raw) {
    return raw.empty() ? "«»" : shownName(raw, kShownNameLength);
}

}  // namespace

std::string givenUp(Cause cause, const std::string& rawKey, const std::string& rawPath,
                    const std::string& answerStatus, bool clocksDiffer) {
    const std::string key = nameShown(rawKey);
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

std::string waiting(Cause cause, const std::string& rawKey) {
    const std::string key = nameShown(rawKey);
    switch (cause) {
        case Cause::Busy:
            return "файл " + key + " занят другой программой";
        case Cause::Vanished:
            return "файл " + key + " удалён другой программой";
        default:
            return "ошибка с файлом " + key;
    }
}

// Every cause except ServerFailing reads as a lost connection.
std::string paused(Cause cause) {
    return cause == Cause::ServerFailing ? "сервер временно не отвечает" : "нет связи с сервером";
}

std::string retryIn(std::chrono::milliseconds left) {
    // Adding 999 before the division rounds up: 1001 ms gives 2 s and 1000 ms gives 1 s. Zero or a
    // negative rest is lifted to 1, so the countdown never shows 0.
    long long seconds = std::max<long long>(1, (left.count() + 999) / 1000);
    return ", повтор через " + std::to_string(seconds) + " с";
}

std::string othersNotNamed(std::size_t troubles) {
    // The named file is not counted: 3 troubles give "2". The test also keeps 0 from wrapping
    // round in the unsigned subtraction.
    return troubles > 1 ? " (и ещё файлов: " + std::to_string(troubles - 1) + ")" : "";
}

std::string diskShort(std::optional<std::uint64_t> bytesShort, std::uint64_t bytesKept) {
    std::string text = "не хватает места на диске";
    // A shortage of zero counts as unknown and falls through to the bytes kept; with neither
    // figure the bare sentence stands.
    if (bytesShort && *bytesShort > 0)
        text += ": нужно ещё " + megabytesRoundedUp(*bytesShort);
    else if (bytesKept > 0)
        // Without sizes the need is not known; what came is kept, and the player can act.
        text += ": освободите место, скачанное (" + megabytesRoundedUp(bytesKept) + ") сохранено";
    return text;
}

std::string launcherFolderReadOnly(const std::string& folder) {
    return "папка лаунчера закрыта для записи: " + shownName(folder, kShownNameLength) +
           ". Перенесите лаунчер в папку, где можно писать, и запустите его оттуда";
}

std::string clientFolderRefused(const std::string& folder, ErrorCode code) {
    const std::string shown = shownName(folder, kShownNameLength);
    switch (code) {
        case ErrorCode::Unsafe:
            return "в системной папке игре не место: " + shown + ". Выберите другую папку";
        case ErrorCode::AccessDenied:
            return "в папку нельзя писать: " + shown +
                   ". Выберите другую папку или дайте себе права на запись в эту";
        default:
            return "папку не прочитать: " + shown + ". Выберите другую папку";
    }
}

std::string clientFolderNotKept(const std::string& why) {
    return "папка не сохранена в launcher.ini, осталась прежняя: " + why;
}

std::string pausedByPlayer() {
    return "загрузка приостановлена: нажмите «Продолжить»";
}

std::string serverResting() {
    return "сервер не отвечает, файлы идут с зеркал";
}

std::string mirrorResting(const std::string& host) {
    return "зеркало " + host + " не отвечает, файлы идут с других серверов";
}

std::string checked(std::size_t listed, std::size_t fetched) {
    return "проверено файлов: " + std::to_string(listed) +
           ", исправлено: " + std::to_string(fetched);
}

std::string launcherUpdating(const std::string& version) {
    return "обновление лаунчера до версии " + version + "…";
}

std::string releaseRefused(const std::string& why, bool playable) {
    return "обновление не принято: " + why + (playable ? "; можно играть в прежней версии" : "");
}

std::string gameNotStarted(ErrorCode code, const std::string& clientFolder,
                           const std::string& command, bool named) {
    switch (code) {
        case ErrorCode::RunnerMissing:
            if (named)
                return "Игра не запустилась: нет программы " +
                       shownName(command, kShownNameLength) +
                       ", которую называет launcher.ini ([game] command)";
            return "Игра не запустилась: Wow.exe — программа для Windows, нужен Wine. Установите "
                   "пакет wine или укажите в launcher.ini ([game] command), чем запускать игру";
        case ErrorCode::NotFound:
            return "Игра не найдена: в папке " + shownName(clientFolder, kShownNameLength) +
                   " нет Wow.exe, файлы клиента проверяются";
        case ErrorCode::NotAProgram:
            return "Игра не запустилась: Wow.exe не программа для этой системы";
        case ErrorCode::AccessDenied:
            return "Игра не запустилась: нет прав на запуск Wow.exe";
        default:
            return std::string(
                       "Игра не запустилась: система отказала в запуске Wow.exe "
                       "(подробности в ") +
                   kLogFile + ")";
    }
}

std::string preloaded(std::uint64_t loaded, std::uint64_t total, bool diskShort) {
    // A list without sizes gives no total: what came is all there is to say.
    std::string amount = total >= loaded ? megabytesOf(loaded, total) : megabytesRoundedUp(loaded);
    return "обновление загружено: " + amount +
           (diskShort ? ", на остальное не хватает места на диске" : "");
}

std::string speed(std::int64_t bytesPerSec) {
    return "Общая скорость: " + formatSpeed(bytesPerSec);
}

}  // namespace launcher::status_line
