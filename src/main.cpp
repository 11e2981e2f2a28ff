#include <QApplication>
#include <chrono>
#include <thread>

#include "base/process_exit.h"
#include "build_settings.h"
#include "embedded_resources.h"
#include "news/news_feed.h"
#include "selfupdate/handover.h"
#include "server/http_client.h"
#include "shell/gui_application.h"
#include "shell/main_window.h"
#include "shell/screen_size.h"
#include "shell/startup_args.h"
#include "sync/update_worker.h"

using namespace launcher;

int main(int argc, char** argv) {
    if (isHandOverStart(argc, argv)) {
        std::this_thread::sleep_for(std::chrono::seconds(2));
        renameFile();  // returns only when the copy failed: go on as an ordinary start
    }
    removeHandOverFile();

    QApplication myApp(argc, argv);
    myApp.setWindowIcon(iconFromIco(faviconData()));

    ScreenSize screen = primaryScreenSize();
    MainWindow window(screen);

    // Lives until the process ends; the workers keep using it.
    static const HttpClient client(buildServerSettings());
    std::thread([&window] { checkUpdates(client, window); }).detach();
    std::thread([&window] { loadNews(client, window); }).detach();

    window.setFirstContent();
    window.centreOnScreen();
    window.show();
    myApp.exec();
    exitNow(0);
}
