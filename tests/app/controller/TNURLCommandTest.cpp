#include "app/controller/TNURLCommand.h"

#include "platform/UserDefaults.h"
#include "services/podnapisi/PodParseKeys.h"

#include <QLoggingCategory>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QStringList logged;

void keepMessage(QtMsgType, const QMessageLogContext &, const QString &message)
{
    logged.append(message);
}

class URLCommandTest : public ::testing::Test
{
protected:
    QVariant begin() const { return defaults.userValue(TNPodParseBegin); }
    QVariant end() const { return defaults.userValue(TNPodParseEnd); }
    void open(const QString &url) { command.handleURLEvent(url); }

    QTemporaryDir folder;
    UserDefaults defaults{folder.filePath(QStringLiteral("settings.json"))};
    TNURLCommand command{defaults};
};

TEST_F(URLCommandTest, StoresTheDecodedMarkersAndWritesThemToDisk)
{
    open(QStringLiteral("trovanel://podparse?begin=%3Cform%20id%3D%22dl%22%3E&end=%3C%2Fform%3E"));
    EXPECT_EQ(begin(), QVariant(QStringLiteral("<form id=\"dl\">")));
    EXPECT_EQ(end(), QVariant(QStringLiteral("</form>")));

    UserDefaults reread(defaults.filePath());
    EXPECT_EQ(reread.stringValue(TNPodParseBegin), QStringLiteral("<form id=\"dl\">"));
}

TEST_F(URLCommandTest, ValuesAreDecodedTwiceAndPlusSignsBecomeSpaces)
{
    // "%253C" is "%3C" after the query is split, and "<" after the second decoding.
    open(QStringLiteral("trovanel://podparse?begin=%253Cdiv%2Bclass%3Dx%3E&end=a+b%2Bc%C3%A9"));
    EXPECT_EQ(begin(), QVariant(QStringLiteral("<div class=x>")));
    EXPECT_EQ(end(), QVariant(QStringLiteral("a b cé")));
}

TEST_F(URLCommandTest, OnlyTheExactSchemeAndHostAreServed)
{
    for (const QString &url : {QStringLiteral("TROVANEL://podparse?begin=a&end=b"),
                               QStringLiteral("trovanel://PodParse?begin=a&end=b"),
                               QStringLiteral("trovanel://other?begin=a&end=b"),
                               QStringLiteral("https://podparse?begin=a&end=b"),
                               QStringLiteral("trovanelx://podparse?begin=a&end=b"),
                               QStringLiteral("podparse?begin=a&end=b")})
        open(url);
    EXPECT_FALSE(begin().isValid());
    EXPECT_FALSE(end().isValid());

    open(QStringLiteral("trovanel://user@podparse:80/path;p?begin=a&end=b"));
    EXPECT_EQ(begin(), QVariant(QStringLiteral("a")));
}

TEST_F(URLCommandTest, TheLogKeepsTheLinkWithoutItsAccountQueryOrFragment)
{
    logged.clear();
    QLoggingCategory::setFilterRules(QStringLiteral("trovanel.*=true"));
    const QtMessageHandler previous = qInstallMessageHandler(keepMessage);
    open(QStringLiteral("trovanel://ann:pw1@podparse:80/path;p?begin=q1&end=q2&token=q3#q4"));
    qInstallMessageHandler(previous);
    QLoggingCategory::setFilterRules(QString());

    EXPECT_EQ(begin(), QVariant(QStringLiteral("q1")));
    const QString log = logged.join(QLatin1Char('\n'));
    EXPECT_TRUE(log.contains(QLatin1String("URL: trovanel://podparse:80/path;p. Host: podparse")))
        << qPrintable(log);
    for (const char *secret : {"ann", "pw1", "q1", "q2", "q3", "q4"})
        EXPECT_FALSE(log.contains(QLatin1String(secret))) << secret;
}

TEST_F(URLCommandTest, MissingOrUndecodableMarkersRemoveTheirSettings)
{
    open(QStringLiteral("trovanel://podparse?begin=a&end=b"));
    // No query at all leaves the settings alone.
    open(QStringLiteral("trovanel://podparse"));
    EXPECT_EQ(end(), QVariant(QStringLiteral("b")));

    open(QStringLiteral("trovanel://podparse?begin=x&end=%ZZ"));
    EXPECT_EQ(begin(), QVariant(QStringLiteral("x")));
    EXPECT_FALSE(end().isValid());

    // The second decoding fails on "%25zz" ("%zz"), and on bytes that are no UTF-8.
    open(QStringLiteral("trovanel://podparse?begin=%25zz&end=%25C3"));
    EXPECT_FALSE(begin().isValid());
    EXPECT_FALSE(end().isValid());

    open(QStringLiteral("trovanel://podparse?begin=&end=") +
         QString(TNURLCommand::MaximumMarkerLength + 1, QLatin1Char('x')));
    EXPECT_EQ(begin(), QVariant(QStringLiteral("")));
    EXPECT_FALSE(end().isValid());
}

TEST(QueryDictionary, SplitsPairsAtAmpersandsAndSemicolons)
{
    const QMap<QString, QString> expected{{QStringLiteral("a"), QStringLiteral("1")},
                                          {QStringLiteral("b"), QStringLiteral("2")}};
    EXPECT_EQ(TNURLCommand::queryDictionaryFromString(QStringLiteral("a=1&b=2")), expected);
    EXPECT_EQ(TNURLCommand::queryDictionaryFromString(QStringLiteral("a=1;b=2")), expected);
    EXPECT_EQ(TNURLCommand::queryDictionaryFromString(QStringLiteral("&&a=1;&;b=2;")), expected);
    // Repeated keys keep the last value.
    EXPECT_EQ(TNURLCommand::queryDictionaryFromString(QStringLiteral("a=0&b=2&a=1")), expected);
}

TEST(QueryDictionary, SkipsPairsWithoutExactlyOneEqualsSignOrWithBadEscapes)
{
    const QMap<QString, QString> dictionary = TNURLCommand::queryDictionaryFromString(
        QStringLiteral("plain&two=equals=signs&bad=%G1&%E2%82=x&k%20ey=v%C3%A9&empty="));
    const QMap<QString, QString> expected{{QStringLiteral("k ey"), QStringLiteral("vé")},
                                          {QStringLiteral("empty"), QStringLiteral("")}};
    EXPECT_EQ(dictionary, expected);
    EXPECT_FALSE(dictionary.value(QStringLiteral("empty")).isNull());
}

TEST(PercentDecoding, IsStrictAboutEscapesAndUtf8)
{
    EXPECT_EQ(TNURLCommand::percentDecoded(QStringLiteral("%41b%2fc")), QStringLiteral("Ab/c"));
    EXPECT_EQ(TNURLCommand::percentDecoded(QStringLiteral("é+")), QStringLiteral("é+"));
    for (const QString &bad :
         {QStringLiteral("%"), QStringLiteral("%4"), QStringLiteral("a%4g"), QStringLiteral("%C3"),
          QStringLiteral("%FF%FE"), QStringLiteral("%ED%A0%80")})
        EXPECT_FALSE(TNURLCommand::percentDecoded(bad).has_value()) << qPrintable(bad);
}

} // namespace
