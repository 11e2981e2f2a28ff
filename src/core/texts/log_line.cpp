/*
 * Composes the launcher's log lines from values its callers already hold; nothing here writes to
 * the log or keeps state. File names in the sync's messages pass through one helper before they
 * join a sentence, and long values from settings, keys and digests are cut to a fixed length.
 * Causes arrive as finished phrases and go after a colon or into brackets. Sizes come from the
 * figures helpers, so the log and the window round them alike.
 */
#include "core/texts/log_line.h"

#include "core/texts/figures.h"
#include "platform/shown_text.h"

namespace launcher::log_line {

namespace {

// An empty name would leave a hole in the sentence, so it appears as an empty pair of quotes.
// Other names go through shownName; a new line that names a file from the server needs this helper
// too.
std::string whole(const std::string& name) {
    return name.empty() ? "«»" : shownName(name, kWholeName);
}

}  // namespace

// Four of the five parameters are strings, so their order matters: version, server, system,
// folder. The development note appears only when the flag is set.
std::string start(const std::string& version, bool development, const std::string& serverOrigin,
                  const std::string& system, const std::string& folder) {
    return "Morvek WoW Launcher " + version + (development ? " (сборка для разработки)" : "") +
           ", сервер " + serverOrigin + ", " + system + ", папка " + folder;
}

std::string settingsUnread(const std::string& path, const std::string& why) {
    return "Настройки " + path + " не прочитаны: " + why;
}

// `complaints` must hold at least one entry, because front() on an empty vector is undefined. Only
// the first is quoted and the rest are counted: three complaints give the first one and "(и ещё
// 2)".
std::string settingsSkipped(const std::string& path, const std::vector<std::string>& complaints) {
    std::string text = "Настройки " + path + ": пропущено: " + complaints.front();
    if (complaints.size() > 1) text += " (и ещё " + std::to_string(complaints.size() - 1) + ")";
    return text;
}

std::string settingsNotSaved(const std::string& why) {
    return "Настройки не сохранены: " + why;
}

std::string clientFolderChosen(const std::string& folder) {
    return "Папка игры теперь: " + folder + "; файлы в ней проверяются";
}

std::string clientFolderRefused(const std::string& why) {
    return "Папка игры не подходит: " + why;
}

std::string secondStart() {
    return "Лаунчер запущен ещё раз в этой папке: показано это окно";
}

std::string serverAnswersAgain() {
    return "Сервер снова отвечает";
}

std::string notOpened(const std::string& place) {
    return "Не открыто (в системе нет программы для этого): " + place;
}

// Quotes at most the first 80 bytes, so one huge line in the settings cannot flood the log. A
// start position of 0 is valid even for an empty view, and the explicit std::string is there
// because the pieces are joined as strings.
std::string lineWithoutValue(std::string_view line) {
    return "строка без значения: " + std::string(line.substr(0, 80));
}

std::string badGameCommand(std::string_view value) {
    return "command=" + std::string(value.substr(0, 80)) + ": кавычка не закрыта";
}

std::string badEnvironmentName(std::string_view name) {
    return std::string(name.substr(0, 40)) + ": не имя переменной окружения";
}

// The three accepted words are spelled out in the message, so a new choice for on_start has to be
// added here as well.
std::string badOnGameStart(std::string_view value) {
    return "on_start=" + std::string(value.substr(0, 40)) + ": ожидалось stay, minimise или close";
}

// The upper bound comes from the caller, so the message follows the limit that was applied to the
// value.
std::string badSpeedLimit(std::string_view value, std::uint64_t largestKb) {
    return "speed_limit_kb=" + std::string(value.substr(0, 40)) + " не число КБ/с от 0 до " +
           std::to_string(largestKb);
}

// Zero means no cap, so it gets its own words instead of "0 КБ/с".
std::string speedLimit(std::uint64_t speedLimitKb) {
    if (speedLimitKb == 0) return "ограничение скорости: нет";
    return "ограничение скорости: " + std::to_string(speedLimitKb) + " КБ/с";
}

// The offset is printed with its sign: -90 reads "на -90 с". The function only reports it;
// applying the server's time to requests is up to the caller.
std::string clockSkew(std::int64_t offsetSeconds) {
    return "Часы компьютера расходятся с часами сервера на " + std::to_string(offsetSeconds) +
           " с: запросы подписываются временем сервера";
}

std::string releaseAccepted(std::uint64_t number) {
    return "Принят выпуск сервера " + std::to_string(number);
}

std::string releaseRefused(const std::string& why) {
    return "Выпуск сервера не принят: " + why;
}

// Shows the first 16 hex digits, enough to tell keys apart by eye but not the full key. A shorter
// string is taken whole and still gets the ellipsis.
std::string releaseKeyRotated(const std::string& keyHex) {
    return "Ключ выпусков сменён на " + keyHex.substr(0, 16) + "…";
}

std::string releasesUnchecked() {
    return "Выпуски сервера не проверяются: сборка для разработки, без ключа выпусков";
}

std::string releaseStateNotSaved(const std::string& why) {
    return "Принятый выпуск не сохранён (" + why +
           "): более старый будет отклонён только до выхода";
}

// The announced version comes first, the running one second, as in updateHeldBack; swapping them
// would compile and reverse the meaning.
std::string noBuildOffered(const std::string& announced, const std::string& own) {
    return "Выпуск называет версию лаунчера \"" + announced + "\" без сборки: работаем на \"" +
           own + "\"";
}

std::string announcementRefused(const std::string& why) {
    return "Предзагрузка: объявление следующей версии не принято: " + why;
}

// The text says the build is already downloaded and checked, so call this only after both have
// succeeded. The digest is cut to 16 digits, as in releaseKeyRotated.
std::string handingOver(const std::string& from, const std::string& to, const std::string& digest) {
    return "Обновление лаунчера " + from + " -> " + to + ": сборка скачана и проверена (sha256 " +
           digest.substr(0, 16) + "…), запускаем её";
}

std::string handedOver(const std::string& version) {
    return "Сборка " + version + " заменила файл лаунчера и запускает его";
}

std::string updateHeldBack(const std::string& announced, const std::string& own) {
    return "Сервер объявляет версию \"" + announced + "\", а эта сборка - \"" + own +
           "\": обновление отложено до следующего запуска";
}

std::string launchingGame() {
    return "Запускаем игру...";
}

std::string pictureFailed(const std::string& why) {
    return "Ошибка при загрузке изображения: " + why;
}

std::string gameRestoring() {
    return "Wow.exe отсутствует или поврежден, извлекаем...";
}

// `doneText` must not be null, since a std::string is built from it. With kSyncDone, 120 listed, 3
// fetched and 5 MiB received, the line ends "файлов в списке 120, скачано 3, получено 5.0 МБ".
std::string syncDone(const char* doneText, std::size_t listed, std::size_t fetched,
                     std::uint64_t receivedBytes) {
    return std::string(doneText) + ": файлов в списке " + std::to_string(listed) + ", скачано " +
           std::to_string(fetched) + ", получено " + megabytesShown(receivedBytes);
}

std::string waitingForPlayer(const std::string& status) {
    return "Синхронизация ждёт игрока: " + status;
}

std::string folderFailed(const std::string& path, const std::string& why) {
    return "Ошибка создания каталога " + whole(path) + ": " + why;
}

std::string downloadFailed(const std::string& key, const std::string& why) {
    return "Ошибка скачивания " + whole(key) + ": " + why;
}

// Unlike downloadFailed, this says the download is not over: `origin` is the server that failed
// and `nextOrigin` the one that takes over. Only the key goes through whole(); the origins and the
// cause are inserted as given.
std::string downloadGoesOn(const std::string& key, const std::string& origin,
                           const std::string& why, const std::string& nextOrigin) {
    return "Ошибка скачивания " + whole(key) + " с " + origin + ": " + why +
           "; скачивание продолжается с " + nextOrigin;
}

std::string patchFailed(const std::string& key, const std::string& why) {
    return "Обновление " + whole(key) + " по частям не удалось: " + why;
}

// The patch's counterpart of downloadGoesOn, with the same parameter order, so the two can be
// called alike.
std::string patchGoesOn(const std::string& key, const std::string& origin, const std::string& why,
                        const std::string& nextOrigin) {
    return "Обновление " + whole(key) + " по частям с " + origin + " не удалось: " + why +
           "; обновление продолжается с " + nextOrigin;
}

std::string fileUnreadable(const std::string& why) {
    return "Ошибка копирования: " + why;
}

std::string freeSpaceUnknown(const std::string& why) {
    return "Свободное место на диске неизвестно: " + why;
}

std::string retiredRemoved(const std::string& key) {
    return "Удалён файл, которого больше нет в списке сервера: " + whole(key);
}

// The count stands after the colon, so the Russian words need not change their endings to agree
// with it.
std::string heldAdopted(std::size_t files) {
    return "Файлов обновления, загруженных заранее: " + std::to_string(files);
}

std::string preloadNotStarted(const std::string& why) {
    return "Предзагрузка обновления не начата: " + why;
}

std::string preloadRemoved(std::size_t files) {
    return "Предзагрузка: удалено файлов, которые не понадобятся: " + std::to_string(files);
}

// The size is rounded up, so even a pre-load of a single byte announces 1 МБ rather than 0.
std::string preloadStarting(std::size_t files, std::uint64_t bytes) {
    return "Предзагрузка обновления: файлов " + std::to_string(files) + ", " +
           megabytesRoundedUp(bytes);
}

// `marginBytes` is the space to be left free, not the space that is missing. Without a cause the
// line ends in "нет места"; a cause that is present is used as it is, even when empty.
std::string preloadStopped(std::uint64_t marginBytes, const std::optional<std::string>& why) {
    return "Предзагрузка остановлена, чтобы на диске осталось свободными " +
           megabytesRoundedUp(marginBytes) + ": " + why.value_or("нет места");
}

}  // namespace launcher::log_line
