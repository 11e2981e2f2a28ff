#pragma once

// What the window needs of the keyboard beyond Qt's defaults: Return and Enter press the
// focused button (Qt's widgets outside dialogs take Space only), and a focus frame that
// can be seen on the dark news area.

class QAbstractButton;
class QWidget;

namespace launcher {

// Return and Enter click `button` while it has the focus.
void clickOnReturn(QAbstractButton* button);

// A clear frame around the focused button of `window`, outside the button.
void showFocusClearly(QWidget* window);

}  // namespace launcher
