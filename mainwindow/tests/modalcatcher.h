// Closes the modal boxes a test opens and records what they showed.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QTimer>

#include <functional>
#include <utility>

struct ShownBox {
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    int buttonCount = 0;
    Qt::TextFormat format = Qt::AutoText;
};

// While it lives, a short timer looks for the active modal widget: message
// boxes are recorded and closed with their button, a file dialog is handed to
// `onFileDialog` (or cancelled), anything else is counted and rejected.
class ModalCatcher : public QObject {
public:
    ModalCatcher()
    {
        timer_.setInterval(5);
        connect(&timer_, &QTimer::timeout, this, &ModalCatcher::look);
        timer_.start();
    }

    QList<ShownBox> boxes;
    int fileDialogs = 0;
    int others = 0;
    std::function<void(QFileDialog*)> onFileDialog;

    QList<ShownBox> take() { return std::exchange(boxes, {}); }

private:
    void look()
    {
        QWidget* modal = QApplication::activeModalWidget();
        // A file dialog handler may wait for the dialog, running this timer.
        if (!modal || busy_)
            return;
        busy_ = true;
        handle(modal);
        busy_ = false;
    }

    void handle(QWidget* modal)
    {
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            ShownBox shown;
            shown.title = box->windowTitle();
            shown.text = box->text();
            shown.icon = box->icon();
            shown.buttonCount = static_cast<int>(box->buttons().size());
            shown.format = box->textFormat();
            boxes.append(shown);
            if (QAbstractButton* ok = box->button(QMessageBox::Ok))
                ok->click();
            else
                box->reject();
        } else if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
            ++fileDialogs;
            if (onFileDialog)
                onFileDialog(dialog);
            else
                dialog->reject();
        } else if (auto* other = qobject_cast<QDialog*>(modal)) {
            ++others;
            other->reject();
        } else {
            ++others;
            modal->close();
        }
    }

    QTimer timer_;
    bool busy_ = false;
};
