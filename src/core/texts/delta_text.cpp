/*
 * Supplies the Russian words for a patch that fails, as plain functions that build a new string at
 * each call and share no state. The phrases start in lower case and end without a full stop, so a
 * caller can join a context and a cause with a colon. indexUnreadable and rangesUnreadable do that
 * joining themselves and take the cause as an argument.
 */
#include "core/texts/delta_text.h"

namespace launcher::delta_text {

std::string oldVersion() {
    return "старая версия файла";
}

std::string blockIndex() {
    return "индекс блоков";
}

std::string partialFile() {
    return "недокачанный файл";
}

std::string changedBlocks() {
    return "изменённые блоки";
}

std::string noBlockReused() {
    return "в новой версии нет ни одного блока старой";
}

std::string oldVersionShorter() {
    return "старая версия файла стала короче";
}

// Both sizes have the same type, so swapped arguments would compile and blame the wrong source:
// 4096 and 5000 give "индекс описывает 4096 байт, список — 5000".
std::string indexSizeDiffers(std::uint64_t described, std::uint64_t listed) {
    return "индекс описывает " + std::to_string(described) + " байт, список — " +
           std::to_string(listed);
}

std::string rangesNotServed(const std::string& statusText) {
    return "сервер не отдаёт части файла (" + statusText + ")";
}

std::string noContentRange() {
    return "ответ 206 без Content-Range";
}

std::string partsMissing() {
    return "в ответе не хватает частей";
}

std::string rangesMissing() {
    return "в ответе не хватает диапазонов";
}

std::string rangeNotAsked() {
    return "в ответе диапазон, который не запрашивался";
}

std::string indexUnreadable(const std::string& why) {
    return "индекс блоков не читается: " + why;
}

std::string notAnIndex() {
    return "это не индекс";
}

std::string indexOfAnotherFile() {
    return "индекс другого файла";
}

std::string badBlockSize() {
    return "недопустимый размер блока";
}

std::string badBlockCount() {
    return "число блоков не сходится с размером файла";
}

std::string rangesUnreadable(const std::string& why) {
    return "ответ с частями файла не читается: " + why;
}

std::string lineTooLong() {
    return "слишком длинная строка";
}

std::string preambleTooLong() {
    return "слишком длинное начало";
}

std::string partHeadTooLong() {
    return "слишком длинный заголовок части";
}

std::string noDelimiterAfterPart() {
    return "нет разделителя после части";
}

// In HTTP a single-range 206 carries Content-Range in its own headers, a multipart one in each
// part: these words name a part, those of noContentRange the answer as a whole.
std::string partWithoutContentRange() {
    return "часть без Content-Range";
}

std::string badContentRange() {
    return "неверный Content-Range";
}

std::string longerThanAsked() {
    return "длиннее запрошенных диапазонов";
}

}  // namespace launcher::delta_text
