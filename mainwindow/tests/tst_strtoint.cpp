/*
 * Runs StrToInt over two tables of texts, one that must give an exact int and one that must raise
 * ConvertError. Together they fix the grammar: leading blanks, one optional sign, then decimal
 * digits or hex ones after $ or 0x, and nothing behind them. Near misses stand on both sides of
 * each int limit.
 */
#include "mainwindow/strtoint.h"

#include <QTest>

class TestStrToInt : public QObject {
    Q_OBJECT
private slots:
    void converts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("value");
        QTest::newRow("digit") << "5" << 5;
        QTest::newRow("leading zeros") << "007" << 7;
        QTest::newRow("zero") << "0" << 0;
        QTest::newRow("leading blanks") << "   12" << 12;
        QTest::newRow("plus") << "+3" << 3;
        QTest::newRow("minus") << "-4" << -4;
        // The zeros don't make it octal, which would give -8.
        QTest::newRow("blanks then sign") << "  -0010" << -10;
        QTest::newRow("dollar hex") << "$1F" << 31;
        QTest::newRow("0x hex") << "0x1f" << 31;
        QTest::newRow("0X hex") << "0X10" << 16;
        QTest::newRow("negative hex") << "-$10" << -16;
        QTest::newRow("largest") << "2147483647" << 2147483647;
        // Written as a difference because 2147483648 does not fit an int, so the minus could not
        // be applied to it.
        QTest::newRow("smallest") << "-2147483648" << int(-2147483647 - 1);
        QTest::newRow("largest hex") << "$7FFFFFFF" << 2147483647;
        QTest::newRow("smallest hex") << "-0x80000000" << int(-2147483647 - 1);
        // The value counts, not the number of digits.
        QTest::newRow("many zeros") << "000000000000000000009" << 9;
    }
    void converts()
    {
        QFETCH(QString, text);
        QFETCH(int, value);
        QCOMPARE(StrToInt(text), value);
    }

    void refuses_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << "";
        QTest::newRow("blanks only") << "   ";
        QTest::newRow("letters") << "abc";
        QTest::newRow("digits then letter") << "12a";
        QTest::newRow("trailing blank") << "5 ";
        QTest::newRow("blank inside") << "1 2";
        QTest::newRow("sign only") << "-";
        QTest::newRow("two signs") << "--1";
        QTest::newRow("blank after sign") << "- 1";
        QTest::newRow("dollar only") << "$";
        QTest::newRow("0x only") << "0x";
        QTest::newRow("hex digits without prefix") << "1F";
        QTest::newRow("bad hex digit") << "$1G";
        QTest::newRow("exponent") << "1e3";
        QTest::newRow("decimal point") << "1.0";
        QTest::newRow("tab before") << "\t5";
        QTest::newRow("one too large") << "2147483648";
        QTest::newRow("one too small") << "-2147483649";
        QTest::newRow("far too large") << "99999999999999999999999";
        // Hex is not wrapped to a negative number: this magnitude is accepted only with a minus
        // before it.
        QTest::newRow("hex too large") << "$80000000";
        QTest::newRow("hex all ones") << "0xFFFFFFFF";
        // Unicode counts this character as a digit, so a check with QChar::isDigit would let it
        // through.
        QTest::newRow("full-width digit") << QString(QChar(0xFF15));
        QTest::newRow("arabic-indic digit") << QString(QChar(0x0665));
    }
    void refuses()
    {
        QFETCH(QString, text);
        try {
            StrToInt(text);
            QFAIL("no error raised");
        } catch (const ConvertError& e) {
            // The message quotes the text unchanged, blanks included; for an empty text the quotes
            // stand together.
            QCOMPARE(QString::fromUtf8(e.what()), QString("'%1' is not a valid integer value").arg(text));
        }
    }
};

QTEST_APPLESS_MAIN(TestStrToInt)
#include "tst_strtoint.moc"
