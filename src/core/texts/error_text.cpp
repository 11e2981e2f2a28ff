/*
 * Turns the facts of a failed request, download, release check or picture into Russian phrases,
 * without state and without deciding whether anything failed. Callers pass the values in, and they
 * are pasted into the sentence; sizes in megabytes and dates go through the figures helpers first,
 * so they read as elsewhere in the launcher. Some phrases build on others, so a change to
 * createFailed or updateCheckFailed also changes the longer messages that start with them.
 */
#include "core/texts/error_text.h"

#include "core/texts/figures.h"

namespace launcher::error_text {

std::string requestFailed() {
    return "ошибка выполнения запроса";
}

std::string answerUnreadable() {
    return "ошибка чтения ответа сервера";
}

std::string headersTooLarge(const std::string& curlText) {
    return "заголовки ответа больше, чем принимает лаунчер (" + curlText + ")";
}

// Rounds up to whole seconds, so a short limit does not read as zero: 1500 ms gives (1500 + 999) /
// 1000 = 2, and 1 ms gives 1. Exact seconds stay as they are: 3000 ms gives 3.
std::string noAnswerWithin(std::chrono::milliseconds limit) {
    return "нет ответа за " + std::to_string((limit.count() + 999) / 1000) + " с";
}

std::string tooSlow(std::uint64_t bytesPerSec) {
    return "ответ идёт слишком медленно: " + std::to_string(bytesPerSec) + " B/s";
}

std::string pausedByPlayer() {
    return "пауза";
}

std::string syncStopped() {
    return "синхронизация остановлена";
}

std::string longerThanListed(std::uint64_t listedBytes) {
    return "ошибка при скачивании файла: ответ длиннее " + std::to_string(listedBytes) +
           " байт, указанных в списке";
}

// `bodyStart` is inserted whole, so the caller decides how much of the body the message holds.
std::string downloadRefused(const std::string& statusText, const std::string& bodyStart) {
    return "ошибка при скачивании файла: " + statusText + ", тело: " + bodyStart;
}

std::string rangeNotServed() {
    return "сервер не продолжил файл с места обрыва";
}

std::string partialNotContinued(const std::string& statusText) {
    return "ошибка при скачивании файла: " + statusText +
           " в ответ на продолжение недокачанного файла";
}

std::string createFailed(const std::string& dest) {
    return "ошибка создания файла " + dest;
}

std::string folderForFileFailed(const std::string& dest) {
    return "ошибка создания каталога для файла " + dest;
}

std::string writeFailed() {
    return "ошибка при записи файла";
}

// Received comes first, expected second; both are strings, so the compiler does not notice a swap.
std::string digestMismatch(const std::string& received, const std::string& expected) {
    return "контрольная сумма не совпадает: получено " + received + ", ожидалось " + expected;
}

// Extends createFailed, so a full disk reads as one cause of a file that could not be created.
// `bytesMissing` is the shortfall, not the file's size, and it is rounded up: one missing byte
// reads "1 МБ".
std::string diskShort(const std::string& dest, std::uint64_t bytesMissing) {
    return createFailed(dest) + ": не хватает места на диске: нужно ещё " +
           megabytesRoundedUp(bytesMissing);
}

std::string impossibleSize(std::uint64_t listedBytes) {
    return "список сервера даёт файлу размер " + std::to_string(listedBytes) +
           " байт: такого файла клиента не бывает";
}

std::string releaseMissing() {
    return "сервер не публикует подписанный выпуск";
}

std::string releaseUnreadable(const std::string& why) {
    return "выпуск на сервере не читается (" + why + ")";
}

std::string releaseUnsigned() {
    return "выпуск на сервере не подписан";
}

std::string releaseBadSignature() {
    return "подпись выпуска на сервере неверна";
}

// The offered number goes first: offered 5 with 7 accepted reads "(5, а принят уже 7)". Nothing is
// compared here; the caller must have found that the offer is older.
std::string releaseOlder(std::uint64_t offered, std::uint64_t accepted) {
    return "сервер предлагает более старый выпуск (" + std::to_string(offered) + ", а принят уже " +
           std::to_string(accepted) + ")";
}

std::string releaseNumberTaken(std::uint64_t number) {
    return "сервер предлагает другой выпуск под уже принятым номером " + std::to_string(number);
}

// The date is the UTC day, so near midnight it can differ from the day on the player's own
// calendar. An `expires` of 0 would read 01.01.1970.
std::string releaseExpired(std::int64_t expires) {
    return "срок выпуска на сервере истёк " + calendarDate(expires) +
           " (или часы компьютера спешат)";
}

std::string releaseListNotNamed() {
    return "список файлов на сервере не тот, что назван в выпуске";
}

std::string releaseNextNotNamed() {
    return "список следующей версии на сервере не тот, что назван в выпуске";
}

// The switch has no default, which lets compilers that check enum switches warn when a new
// KeyRefusal value has no words yet. The limit of 255 bytes is part of the text and does not
// follow a limit set elsewhere.
std::string keyRefused(KeyRefusal why) {
    switch (why) {
        case KeyRefusal::Empty:
            return "в списке файл без имени";
        case KeyRefusal::TheFolderItself:
            return "имя в списке называет саму папку игры";
        case KeyRefusal::LeavesTheFolder:
            return "имя в списке выходит за папку игры";
        case KeyRefusal::NulByte:
            return "имя в списке содержит нулевой байт";
        case KeyRefusal::NotForWindows:
            return "такое имя не может быть у файла в Windows";
        case KeyRefusal::ControlCharacter:
            return "имя в списке содержит управляющий символ";
        case KeyRefusal::ElementTooLong:
            return "часть имени длиннее 255 байт";
        case KeyRefusal::PathTooLong:
            return "путь длиннее, чем допускает система";
        case KeyRefusal::SameFileAsAnother:
            return "в списке тот же файл назван по-разному";
    }
    // Reached only by a value that no case names. Without this return such a value would run off
    // the end of the function, which is undefined behaviour.
    return "имя в списке не годится";
}

std::string updateCheckFailed() {
    return "ошибка проверки новой версии лаунчера";
}

// Starts with the words of updateCheckFailed and adds the cause, so both failures of the update
// check open alike.
std::string updateWithoutAddress() {
    return updateCheckFailed() + ": сервер не указал адрес сборки";
}

std::string pictureRequestFailed() {
    return "ошибка при запросе изображения";
}

std::string pictureStatus(long status) {
    return "не удалось загрузить изображение, статус: " + std::to_string(status);
}

std::string pictureReadFailed() {
    return "ошибка при чтении данных изображения";
}

// It names PNG whatever the format was.
std::string pictureUndecodable() {
    return "ошибка при декодировании изображения (PNG)";
}

std::string pictureEmpty() {
    return "не удалось загрузить изображение: изображение пустое";
}

}  // namespace launcher::error_text
