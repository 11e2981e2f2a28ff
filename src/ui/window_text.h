#pragma once

// Every word the window's own widgets show or say to a screen reader. What the sync
// reports comes from core's texts; these are the labels around it.

namespace launcher::window_text {

// The main window.
inline constexpr const char* kTitle = "Morvek WoW Launcher - v";  // the version follows
inline constexpr const char* kPlay = "Играть";
inline constexpr const char* kRetry = "Повторить";
inline constexpr const char* kRetryNow = "Повторить сейчас";  // during a countdown
inline constexpr const char* kPause = "Пауза";
inline constexpr const char* kPauseSaid = "приостановить загрузку";
inline constexpr const char* kResume = "Продолжить";
inline constexpr const char* kResumeSaid = "продолжить загрузку";
inline constexpr const char* kSettings = "Настройки";
inline constexpr const char* kSettingsSaid = "настройки";
inline constexpr const char* kProgressSaid = "загрузка файлов игры";
inline constexpr const char* kPreviousNewsSaid = "предыдущая новость";
inline constexpr const char* kNextNewsSaid = "следующая новость";
// The tray's message when the sync ends while the player is elsewhere.
inline constexpr const char* kSyncEnded = "обновление завершено";

// The error dialog.
inline constexpr const char* kErrorTitle = "Download Error";
inline constexpr const char* kErrorClose = "Close";

// The settings dialog.
inline constexpr const char* kSpeedLimit = "Скорость загрузки:";
inline constexpr const char* kSpeedLimitSaid = "ограничение скорости загрузки";
inline constexpr const char* kSpeedLimitUnit = " КБ/с";
inline constexpr const char* kNoSpeedLimit = "без ограничения";
inline constexpr const char* kSpeedLimitHint = "в килобайтах в секунду; 0 — без ограничения";
inline constexpr const char* kCheckFiles = "Проверить файлы";
inline constexpr const char* kCheckFilesHint =
    "прочитать все файлы игры заново и исправить повреждённые";
inline constexpr const char* kOpenGameFolder = "Открыть папку игры";
inline constexpr const char* kOpenLog = "Открыть журнал";
inline constexpr const char* kClose = "Закрыть";
inline constexpr const char* kSpeedLimitNotKept =
    "ограничение действует, но не сохранено в launcher.ini (причина в журнале): после "
    "перезапуска его не будет";
// The place follows.
inline constexpr const char* kGameFolderNotOpened =
    "в системе нет программы, чтобы открыть папку; она здесь: ";
inline constexpr const char* kLogNotOpened =
    "в системе нет программы, чтобы открыть журнал; он здесь: ";
// Where the client lives, and the choice of another folder.
inline constexpr const char* kClientFolder = "Папка игры:";
inline constexpr const char* kClientFolderSaid = "папка игры";
inline constexpr const char* kChooseClientFolder = "Выбрать другую папку…";
inline constexpr const char* kChooseClientFolderHint =
    "файлы, которые уже есть в выбранной папке и совпадают с файлами сервера, останутся; "
    "остальные будут загружены";
inline constexpr const char* kChooseClientFolderTitle = "Папка игры";
// How a Windows game starts on Linux, as launcher.ini says.
inline constexpr const char* kGameStart = "Запуск игры:";
inline constexpr const char* kGameStartSaid = "чем запускается игра";
inline constexpr const char* kWinePrefix = ", префикс Wine ";
inline constexpr const char* kGameStartHint =
    "задаётся в launcher.ini, разделы [game] и [game.environment]";

}  // namespace launcher::window_text
