/*
 * Tests the news area of the main window from its arithmetic up to the pixels. The first tests
 * take the stepping between entries and the 70 to 30 row layout on their own; the later ones show
 * a real MainWindow, hand it decoded news and then look widgets up by object name to read titles,
 * focus and geometry. Sizes are settled by posted events, so those tests process events before
 * they measure. They need a running QApplication.
 */
#include "ui/carousel.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <filesystem>

#include "support/temp_dir.h"
#include "ui/fixed_ratio_layout.h"
#include "ui/focus_ring.h"
#include "ui/main_window.h"

namespace launcher {
namespace {

// Every index of one, two and three entries is listed, so both ends of each range are crossed in
// both directions.
TEST(CarouselSteps, WrapAround) {
    struct Case {
        std::int64_t count, index, previous, next;
    };
    const Case cases[] = {
        {1, 0, 0, 0},                              // one entry: both keep 0
        {2, 0, 1, 1}, {2, 1, 0, 0},                // two: alternate
        {3, 0, 2, 1}, {3, 1, 0, 2}, {3, 2, 1, 0},  // three: wrap both ways
    };
    for (const Case& c : cases) {
        EXPECT_EQ(previousIndex(c.index, c.count), c.previous) << c.count << "/" << c.index;
        EXPECT_EQ(nextIndex(c.index, c.count), c.next) << c.count << "/" << c.index;
    }
}

// A widget that asks for a minimum size without enforcing it, like a button or a bar.
class Asking : public QWidget {
public:
    // The parent owns the widget, so the tests create it with new and never delete it.
    Asking(QSize minimum, QWidget* parent) : QWidget(parent), minimum_(minimum) {}
    QSize minimumSizeHint() const override { return minimum_; }

private:
    QSize minimum_;
};

class FixedRatio : public ::testing::Test {
protected:
    // The starting geometry matches no place the layout would give, so a widget that was not moved
    // is easy to tell.
    QWidget* child(QSize minimum) {
        auto* w = new Asking(minimum, &container);
        w->setGeometry(5, 5, 10, 10);
        return w;
    }
    // Must stay declared before the layout, whose initializer takes its address. The container
    // owns the layout and the child widgets and deletes them when it goes.
    QWidget container;
    FixedRatioLayout* layout = new FixedRatioLayout(&container);
};

TEST_F(FixedRatio, TwoChildrenSplitSeventyThirtyWhateverTheirMinimums) {
    // These minimums cannot be met in a row of 1000 by 40: the widths ask for 900 and 500, the
    // heights for 50 and 60. The split must not bend to them.
    QWidget* first = child({900, 50});
    QWidget* second = child({500, 60});
    second->hide();  // hidden children are placed too
    layout->addWidget(first);
    layout->addWidget(second);
    layout->setGeometry(QRect(0, 0, 1000, 40));
    EXPECT_EQ(first->geometry(), QRect(0, 0, 700, 40));
    EXPECT_EQ(second->geometry(), QRect(700, 0, 300, 40));

    // The second child begins where the first ends and takes the rest, 1536 - 1075 = 461, so no
    // column of pixels is left between them.
    layout->setGeometry(QRect(0, 0, 1536, 30));  // 1075.2 and 460.8 on whole pixels
    EXPECT_EQ(first->geometry(), QRect(0, 0, 1075, 30));
    EXPECT_EQ(second->geometry(), QRect(1075, 0, 461, 30));
}

TEST_F(FixedRatio, AnyOtherCountPlacesNothing) {
    for (int count : {1, 3}) {
        // Made without a parent and then given to holder, which owns it from setLayout() on. The
        // fixture's own layout takes no part in this test.
        FixedRatioLayout* other = new FixedRatioLayout;
        QWidget holder;
        holder.setLayout(other);
        std::vector<QWidget*> children;
        for (int i = 0; i < count; ++i) {
            children.push_back(new QWidget(&holder));
            children.back()->setGeometry(5, 5, 10, 10);
            other->addWidget(children.back());
        }
        other->setGeometry(QRect(0, 0, 1000, 40));
        for (QWidget* w : children) EXPECT_EQ(w->geometry(), QRect(5, 5, 10, 10)) << count;
    }
}

TEST_F(FixedRatio, MinimumSizeSumsWidthsAndTakesTheTallest) {
    EXPECT_EQ(layout->minimumSize(), QSize(0, 0));
    layout->addWidget(child({100, 20}));
    QWidget* hidden = child({80, 36});
    hidden->hide();
    layout->addWidget(hidden);
    // 100 + 80 wide and the larger of 20 and 36 high: the hidden child counts, and neither spacing
    // nor margins are added.
    EXPECT_EQ(layout->minimumSize(), QSize(180, 36));
}

// Without a picture the image stays null, which is how an entry of text alone is given.
DecodedNewsItem entry(const std::string& title, bool picture) {
    QImage image;
    if (picture) {
        image = QImage(40, 20, QImage::Format_RGB32);
        image.fill(Qt::darkGreen);
    }
    return {title, "text of " + title, image};
}

class NewsLayout : public ::testing::Test {
protected:
    void showNews(std::vector<DecodedNewsItem> entries) {
        // The window is already on screen with its first content when the news arrive, so the
        // tests go through the change from one layout to the other.
        window.setFirstContent();
        window.show();
        window.showNews(std::move(entries));
        // Handling one round of events can post new ones for the layout, hence the second round.
        QApplication::processEvents();
        QApplication::processEvents();
    }
    // The title shown in the news area now.
    std::string shownTitle() {
        // More than one label can carry this name, one for each entry, and only the one visible
        // within the window is the current title. An empty string means that none is.
        for (QLabel* label : window.findChildren<QLabel*>("newsLabel")) {
            if (label->isVisibleTo(&window)) return label->text().toStdString();
        }
        return "";
    }
    void press(const char* name) {
        QTest::mouseClick(window.findChild<QPushButton*>(name), Qt::LeftButton);
        QApplication::processEvents();
    }
    MainWindow window{{1920, 1080}, LAUNCHER_TEST_VERSION};
};

TEST_F(NewsLayout, ButtonsWalkTheEntriesWithWrapAround) {
    showNews({entry("one", true), entry("two", false), entry("three", true)});
    ASSERT_NE(window.carousel(), nullptr);
    EXPECT_EQ(shownTitle(), "one");
    std::vector<std::string> seen;
    for (int i = 0; i < 3; ++i) {
        // Three steps through three entries end on the first again; the step to the left
        // afterwards wraps the other way, from one to three.
        press("rightButton");
        seen.push_back(shownTitle());
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"two", "three", "one"}));
    press("leftButton");
    EXPECT_EQ(shownTitle(), "three");
}

TEST_F(NewsLayout, TheKeyboardWalksTheEntriesAndTheFocusStaysOnTheButton) {
    showNews({entry("one", true), entry("two", false), entry("three", true)});
    // A widget has keyboard focus only in the active window, and the test reads the focus back.
    QApplication::setActiveWindow(&window);
    auto* right = window.findChild<QPushButton*>("rightButton");
    right->setFocus();
    QApplication::processEvents();
    ASSERT_TRUE(right->hasFocus());
    std::vector<std::string> seen;
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
        // Sent to whatever holds the focus, not to the button directly, so the second key moves
        // the news only if the focus stayed after the first. Return and Enter are two different
        // keys in Qt.
        QTest::keyClick(QApplication::focusWidget(), key);
        QApplication::processEvents();
        QApplication::processEvents();
        seen.push_back(shownTitle());
        EXPECT_EQ(QApplication::focusWidget(), right) << "no Tab needed for the next entry";
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"two", "three"}));
    // To look at: the focus frame on ">" over the dark news area.
    std::filesystem::path artifacts = test::binaryDir() / "test-artifacts";
    std::filesystem::create_directories(artifacts);
    EXPECT_TRUE(window.grab().save(
        QString::fromStdString((artifacts / "keyboard_focus_next.png").string())));
    // Screen readers say what the buttons do; the buttons still show "<" and ">".
    auto* left = window.findChild<QPushButton*>("leftButton");
    EXPECT_EQ(left->text().toStdString(), "<");
    EXPECT_EQ(QAccessible::queryAccessibleInterface(left)->text(QAccessible::Name).toStdString(),
              "предыдущая новость");
    EXPECT_EQ(QAccessible::queryAccessibleInterface(right)->text(QAccessible::Name).toStdString(),
              "следующая новость");
}

// The focus frame lies outside the focused button, so it never covers a letter, and
// within the window, so no edge cuts it: the rows below the news keep a margin.
TEST_F(NewsLayout, TheFocusFrameFramesEachButtonWhole) {
    window.setPlayerControls({.transfers = nullptr});
    // A status with an action to repeat brings up the retry button, which is one of the buttons
    // framed below.
    window.setStatus("файла a.bin нет на сервере", [] {});
    // Enables Play; a disabled button would not take the focus.
    window.finishSync();
    showNews({entry("one", true), entry("two", false)});
    QApplication::setActiveWindow(&window);
    auto* ring = window.findChild<FocusRing*>("focusRing");
    ASSERT_NE(ring, nullptr);
    for (const char* name :
         {"leftButton", "rightButton", "button", "settingsButton", "retryButton"}) {
        SCOPED_TRACE(name);
        auto* button = window.findChild<QPushButton*>(name);
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(button->isVisible());
        button->setFocus();
        QApplication::processEvents();
        EXPECT_EQ(ring->framed(), button);
        EXPECT_TRUE(ring->isVisible());
        // Both rectangles are brought into window coordinates first, because a position in Qt is
        // relative to the parent and the two widgets need not share one.
        QRect at(button->mapTo(&window, QPoint(0, 0)), button->size());
        QRect frame(ring->mapTo(&window, QPoint(0, 0)), ring->size());
        EXPECT_TRUE(frame.contains(
            at.adjusted(-FocusRing::kGap, -FocusRing::kGap, FocusRing::kGap, FocusRing::kGap)))
            << "outside the button";
        EXPECT_TRUE(window.rect().contains(frame)) << "within the window";
    }
    std::filesystem::path artifacts = test::binaryDir() / "test-artifacts";
    std::filesystem::create_directories(artifacts);
    EXPECT_TRUE(
        window.grab().save(QString::fromStdString((artifacts / "focus_frame_retry.png").string())));
}

TEST_F(NewsLayout, SharedWidgetsMoveIntoTheFinalLayoutAndKeepWorking) {
    // The pointers are taken before the layout changes. The comparisons below show that the same
    // widgets were moved to a new parent, with their state, and not made anew.
    QProgressBar* bar = window.progress();
    QPushButton* play = window.button();
    window.finishSync();  // Play was enabled before the news arrived
    window.setProgress(0.5, "");
    showNews({entry("only", true)});

    EXPECT_EQ(window.progress(), bar);
    EXPECT_TRUE(play->isEnabled());
    EXPECT_EQ(bar->text().toStdString(), "50%");
    QWidget* row = window.findChild<QWidget*>("loadContainer");
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(bar->parentWidget(), row);
    EXPECT_EQ(play->parentWidget(), row);
    EXPECT_EQ(bar->geometry().x(), 0);
    // QRect::right() is the last column inside the rectangle, x + width - 1, so a widget that ends
    // flush with the row gives width() - 1.
    EXPECT_EQ(play->geometry().right(), row->width() - 1) << "Play ends the row";
    EXPECT_NEAR(bar->width(), 0.7 * row->width(), 1.0);

    window.setProgress(1.0, "");
    press("rightButton");  // one entry: the same layout again
    EXPECT_EQ(shownTitle(), "only");
    EXPECT_EQ(bar->text().toStdString(), "100%");
}

TEST_F(NewsLayout, WindowGrowsToTheNewsAreaButStaysWithinTheScreen) {
    showNews({entry("one", true)});
    QWidget* area = window.findChild<QWidget*>("newsArea");
    ASSERT_NE(area, nullptr);
    EXPECT_GE(area->width(), 1536);
    EXPECT_GE(area->height(), 540);
    EXPECT_GE(window.height(), 540 + window.button()->height());
    EXPECT_LE(window.height(), 1080);
    EXPECT_EQ(window.width(), 1536);
    // Equal minimum and maximum sizes are what keep a user from resizing a window, so growing for
    // the news has to move both.
    EXPECT_EQ(window.minimumSize(), window.maximumSize()) << "still fixed";
}

TEST_F(NewsLayout, LongTitleWidensTheNewsAreaAndTheWindow) {
    // Wider than the first window (1536), narrower than the screen (1920).
    showNews({entry(std::string(125, 'W'), false)});
    QWidget* area = window.findChild<QWidget*>("newsArea");
    ASSERT_NE(area, nullptr);
    EXPECT_GT(area->width(), 1536);
    EXPECT_GE(window.width(), area->width());
    // The tolerance of two pixels leaves room for halves lost when widths are divided.
    EXPECT_NEAR(area->geometry().center().x(), window.width() / 2, 2) << "centred in its row";
}

// A long paragraph wraps within the news area: the window keeps its width, every line is
// shown. 1280 x 720 is a 1920 x 1080 screen at 144 DPI.
TEST_F(NewsLayout, ALongTextWrapsWithinTheNewsArea) {
    // size() counts bytes, and a Cyrillic letter takes two in UTF-8, so 900 bytes are roughly half
    // as many characters, still far more than one line.
    std::string text;
    while (text.size() < 900) text += "Все персонажи, созданные до обновления, попадут в резерв. ";
    for (QSize screen : {QSize(1920, 1080), QSize(1280, 720)}) {
        SCOPED_TRACE(screen.width());
        MainWindow fresh{{static_cast<float>(screen.width()), static_cast<float>(screen.height())},
                         LAUNCHER_TEST_VERSION,
                         screen};
        fresh.setFirstContent();
        fresh.show();
        // Measured before the news, since the text must not change it.
        const int firstWidth = fresh.width();
        fresh.showNews({{"Обновление", text, QImage()}});
        for (int i = 0; i < 3; ++i) QApplication::processEvents();
        EXPECT_EQ(fresh.width(), firstWidth) << "not widened by the text";
        QWidget* area = fresh.findChild<QWidget*>("newsArea");
        auto* content = fresh.findChild<QLabel*>("contentLabel");
        ASSERT_TRUE(area != nullptr && content != nullptr);
        QRect inArea(content->mapTo(area, QPoint(0, 0)), content->size());
        EXPECT_TRUE(area->rect().contains(inArea)) << "within the news area";
        // heightForWidth() is the height the wrapped text needs at the label's present width; a
        // label lower than that would cut off its last lines.
        EXPECT_GE(content->height(), content->heightForWidth(content->width()))
            << "every wrapped line shown";
        EXPECT_GT(content->heightForWidth(content->width()), content->fontMetrics().height())
            << "more than one line: it wrapped";
    }
}

TEST_F(NewsLayout, ThousandsOfLinesNeverPushThePlayRowOffTheScreen) {
    DecodedNewsItem tall = entry("tall", true);
    tall.content.clear();
    for (int i = 0; i < 3000; ++i) tall.content += "line " + std::to_string(i) + "\n";
    DecodedNewsItem wide = entry(std::string(3000, 'W'), false);
    DecodedNewsItem wordy = entry("wordy", false);  // a long text of words, wrapped
    wordy.content.clear();
    for (int i = 0; i < 4000; ++i) wordy.content += "слово ";
    // The references let the loop use the three entries themselves. A plain list of entries would
    // hold constant copies, which a non-const reference cannot bind to.
    for (DecodedNewsItem& e : {std::ref(tall), std::ref(wide), std::ref(wordy)}) {
        // The last size is 40 pixels lower than the screen, and it is this smaller height that the
        // window has to keep to.
        MainWindow fresh{{1920, 1080}, LAUNCHER_TEST_VERSION, QSize(1920, 1040)};
        fresh.setFirstContent();
        fresh.show();
        fresh.showNews({e});
        for (int i = 0; i < 3; ++i) QApplication::processEvents();
        EXPECT_LE(fresh.height(), 1040) << e.title.substr(0, 4);
        EXPECT_LE(fresh.width(), 1920) << e.title.substr(0, 4);
        // The casts give the three pointers one type, which the list in braces needs.
        for (QWidget* w :
             {static_cast<QWidget*>(fresh.button()), static_cast<QWidget*>(fresh.progress()),
              fresh.findChild<QWidget*>("rightButton")}) {
            QRect inWindow(w->mapTo(&fresh, QPoint(0, 0)), w->size());
            EXPECT_TRUE(fresh.rect().contains(inWindow)) << w->objectName().toStdString();
            // Being inside the window is not enough: a row squeezed flat by the text above would
            // pass that, so each widget must also keep the height it asks for.
            EXPECT_GE(w->height(), w->minimumSizeHint().height()) << w->objectName().toStdString();
        }
    }
}

}  // namespace
}  // namespace launcher
