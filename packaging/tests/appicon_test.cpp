#include "packaging/appicon.h"

#include <QGuiApplication>
#include <QImage>
#include <QTest>

class AppIconTest : public QObject
{
    Q_OBJECT

private slots:
    void everySizeIsDrawn_data();
    void everySizeIsDrawn();
};

void AppIconTest::everySizeIsDrawn_data()
{
    QTest::addColumn<int>("size");
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
        QTest::addRow("%dpx", size) << size;
}

// Each size must reach the window icon from the compiled-in resources as its
// own picture, not as another size scaled, and must not be blank.
void AppIconTest::everySizeIsDrawn()
{
    QFETCH(int, size);
    const QSize expected(size, size);

    const QIcon icon = AppIcon();
    QVERIFY(!icon.isNull());
    QVERIFY2(icon.availableSizes().contains(expected),
             qPrintable(QStringLiteral("sizes offered: %1").arg(icon.availableSizes().size())));

    const QImage image(QStringLiteral(":/icons/quelvar-%1.png").arg(size));
    QCOMPARE(image.size(), expected);
    int opaque = 0;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            opaque += qAlpha(image.pixel(x, y)) == 255;
    // The tape body and the lens cover well over a third of the square.
    QVERIFY2(opaque > size * size / 3, qPrintable(QStringLiteral("%1 opaque pixels").arg(opaque)));
}

QTEST_MAIN(AppIconTest)
#include "appicon_test.moc"
