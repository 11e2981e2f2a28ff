#pragma once

class QAccessibleInterface;
class QObject;
class QString;

namespace launcher {

// Screen readers (at-spi, UI Automation) read the window's progress bar as a per cent,
// not in the fine steps it counts internally; a factory for QAccessible::installFactory.
QAccessibleInterface* percentBarAccessible(const QString& className, QObject* object);

}  // namespace launcher
