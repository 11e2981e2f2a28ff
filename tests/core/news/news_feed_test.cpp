/*
 * Runs loadNews against a local test server and watches its two outputs: the lists handed to the
 * recording view and the lines on standard output. The tests register their routes, start the
 * server, then call load(), which captures what one run prints. Trouble with a picture costs a
 * printed line and leaves the entry without its picture, while trouble with the list itself leaves
 * the view untouched and prints nothing.
 */
#include "core/news/news_feed.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <nlohmann/json.hpp>

#include "core/net/endpoints.h"
#include "support/recording_view.h"
#include "support/server_fixture.h"

namespace launcher {
namespace {

// Encodes in memory through a QBuffer, so no file is needed; the format is the name of one of Qt's
// image writers.
std::string pictureBytes(const char* format) {
    QImage image(16, 9, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes.toStdString();
}

class NewsFeed : public test::ServerFixture {
protected:
    void serveNews(int status, std::string body) {
        // The handler runs after serveNews() has returned, so it keeps its own copies of status
        // and body.
        server.http().Get(kNewsPath,
                          [status, body](const httplib::Request&, httplib::Response& res) {
                              res.status = status;
                              res.set_content(body, "application/json");
                          });
    }
    void servePicture(const std::string& path, std::string bytes, int status = 200) {
        server.http().Get(path, [bytes, status](const httplib::Request&, httplib::Response& res) {
            res.status = status;
            res.set_content(bytes, "image/png");  // the header plays no part
        });
    }
    // Runs the worker; returns what it printed.
    std::string load() {
        // The capture surrounds the whole run, since a picture's failure is reported on standard
        // output and not through the view.
        testing::internal::CaptureStdout();
        loadNews(*client, view);
        return testing::internal::GetCapturedStdout();
    }
    // Kept for the whole test: lists from several load() calls gather here.
    test::RecordingView view;
};

// The pictures are JPEG, BMP and ICO behind paths ending in .png, so a decoder that went by the
// name would fail here.
TEST_F(NewsFeed, KeepsTheFirstThreeEntriesWithTheirPictures) {
    nlohmann::json list = nlohmann::json::array();
    for (int i = 1; i <= 5; ++i) {
        list.push_back({{"title", "T" + std::to_string(i)},
                        {"content", "C\n" + std::to_string(i)},
                        {"img", "/img/" + std::to_string(i) + ".png"}});
    }
    serveNews(200, list.dump());
    servePicture("/img/1.png", pictureBytes("JPEG"));
    servePicture("/img/2.png", pictureBytes("BMP"));
    servePicture("/img/3.png", pictureBytes("ICO"));
    startServer();

    EXPECT_EQ(load(), "");
    // One list is handed over, complete with its pictures, not one per entry. The test must stop
    // here if there is none, as the next line takes the first.
    ASSERT_EQ(view.news.size(), 1u);
    const auto& entries = view.news[0];
    ASSERT_EQ(entries.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(entries[i].title, "T" + std::to_string(i + 1));
        EXPECT_EQ(entries[i].content, "C\n" + std::to_string(i + 1));
        EXPECT_FALSE(entries[i].picture.isNull()) << i;
    }
    // Entries past the third are dropped before their pictures are asked for.
    EXPECT_EQ(server.requestCount("/img/4.png"), 0u);
    EXPECT_EQ(server.requestCount("/img/5.png"), 0u);
}

// Three entries fail in three ways: the first gets a 404 from the base URL itself, the second
// makes an address that cannot be requested, the third is answered with a GIF. All three stay in
// the list without a picture.
TEST_F(NewsFeed, PictureAddressIsBaseUrlPlusImgAsText) {
    serveNews(500, R"([{"title":"empty img","img":""},
                       {"title":"full address","img":"https://example.invalid/p.png"},
                       {"title":"gif","img":"/anim.png"}])");
    servePicture("/", "", 404);
    servePicture("/anim.png", "GIF89a rest of a gif");
    startServer();

    std::string out = load();
    ASSERT_EQ(view.news.size(), 1u) << "a 500 answer with a valid list is used";
    for (const DecodedNewsItem& e : view.news[0]) EXPECT_TRUE(e.picture.isNull()) << e.title;

    auto targets = server.requests();
    std::vector<std::string> paths;
    for (const auto& r : targets) paths.push_back(r.target);
    EXPECT_NE(std::find(paths.begin(), paths.end(), "/"), paths.end())
        << "empty Img asks for the base URL";
    EXPECT_EQ(paths.size(), 3u) << "the news, the base URL and the gif";

    EXPECT_NE(
        out.find(
            "Ошибка при загрузке изображения: не удалось загрузить изображение, статус: 404\n"),
        std::string::npos)
        << out;
    // A full address appended to the base URL is no address at all: never contacted.
    EXPECT_NE(out.find("Ошибка при загрузке изображения: ошибка при запросе изображения: "),
              std::string::npos)
        << out;
    EXPECT_NE(
        out.find("Ошибка при загрузке изображения: ошибка при декодировании изображения (PNG): "
                 "Unsupported image format\n"),
        std::string::npos)
        << out;
    // One line per failed picture and none about the status 500 of the list.
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 3) << out;
}

TEST_F(NewsFeed, NoUsableListKeepsTheFirstContentSilently) {
    std::string body;
    // The handler holds body by reference, so one route can give a different answer in each round.
    // It is changed only between runs.
    server.http().Get(kNewsPath, [&body](const httplib::Request&, httplib::Response& res) {
        res.set_content(body, "application/json");
    });
    startServer();
    for (const char* answer :
         {R"({"title":"object"})", "[]", "null", "<html>", R"([{"title":5}])", ""}) {
        body = answer;
        EXPECT_EQ(load(), "") << answer;
    }
    ServerSettings offline;
    // The last case has no answer at all, only a failed request; load() is tied to the fixture's
    // client, so the capture is written out here.
    offline.baseUrl = "https://127.0.0.1:" + std::to_string(test::closedPort());
    HttpClient unreachable(offline);
    testing::internal::CaptureStdout();
    loadNews(unreachable, view);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // Nothing clears the view between runs, so this one check covers the six answers and the
    // failed request.
    EXPECT_TRUE(view.news.empty());
}

}  // namespace
}  // namespace launcher
