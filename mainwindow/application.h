// The application object: its title and its display of errors.
#pragma once

#include <QApplication>
#include <QString>

#include <utility>

// Shows every error that leaves an event handler in a modal error box, after
// which the event loop goes on as before.
class TApplication : public QApplication {
    Q_OBJECT
public:
    TApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;

    // The application's title: the program file's name without its folder,
    // cut at its first full stop, every character after the first in lower
    // case ("/usr/bin/QUELVAR.bin" gives "Quelvar", "quelvar" stays "quelvar").
    static QString TitleFromProgramPath(const QString& ProgramPath);
    // The title of the running program.
    static QString Title();

    // The message as an error box shows it: a full stop is appended when the
    // last character's code is above that of the full stop.
    static QString WithFullStop(const QString& Message);

    // What a message box shows of `Message`, so that it appears at once
    // however long the text: a line longer than any path is cut to its
    // start and end with "…" between, and past a few pages of text the
    // remaining lines are only counted ("… 12 more lines"). A text short
    // enough comes back as it is.
    static QString ElideMessage(const QString& Message);

    // Shows `Message` in a modal error box captioned with Title(). Of a
    // long text the box shows ElideMessage(), with the whole text in its
    // details, to read and copy.
    static void ShowError(const QString& Message);

    // To be called inside a catch block: shows the error being handled.
    static void HandleException();

    // Runs an event handler and shows whatever error leaves it. Commands are
    // run through this rather than left to notify(): Qt's Gui and Widgets
    // libraries are built without exception support, so an error unwinding
    // through a menu's or a shortcut's frames would skip their clean-up.
    template <typename Handler>
    static void Run(Handler&& handler) noexcept
    {
        try {
            std::forward<Handler>(handler)();
        } catch (...) {
            HandleException();
        }
    }
};
