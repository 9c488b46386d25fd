// Drop data for tests of drops.
#pragma once

#include <QMimeData>

#include <utility>

// Drop data whose file list can be read `times` times and is empty
// afterwards, as when the program the drag came from quits right after the
// drop.
class VanishingData : public QMimeData {
public:
    explicit VanishingData(QByteArray list, int times = 1) : list_(std::move(list)), times_(times) {}
    QStringList formats() const override { return {QStringLiteral("text/uri-list")}; }
    mutable int reads = 0;

protected:
    QVariant retrieveData(const QString& type, QMetaType) const override
    {
        if (type != QStringLiteral("text/uri-list"))
            return {};
        return reads++ < times_ ? list_ : QByteArray();
    }

private:
    QByteArray list_;
    int times_;
};
