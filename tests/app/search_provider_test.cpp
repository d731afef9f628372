// The remembered search term and the search itself over plain lists: the prefix rule, the
// once-only restore, lower-casing, trimming, and the lower-case cache following list changes.
#include "app_test_support.h"
#include "providers/search_provider.h"

#include <QAbstractItemModelTester>
#include <gtest/gtest.h>

#include <variant>

using namespace harmora::app;

namespace {

SongPtr song(const QString& title, const QString& artists = QStringLiteral("Band")) {
    auto s = std::make_shared<Song>();
    s->trackName = title;
    s->artistNames = artists;
    s->albumName = QStringLiteral("Album");
    s->path = QStringLiteral("/music/%1.flac").arg(title);
    return s;
}

ArtistPtr artist(const QString& name, std::optional<std::int64_t> total = std::nullopt) {
    auto a = std::make_shared<Artist>();
    a->name = name;
    a->totalSongs = total;
    return a;
}

QStringList titles(const SongList& songs) {
    QStringList out;
    for (const SongPtr& s : songs) out << s->trackName;
    return out;
}

QStringList names(const std::vector<ArtistPtr>& artists) {
    QStringList out;
    for (const ArtistPtr& a : artists) out << a->name;
    return out;
}

class SearchTerm : public ::testing::Test {
protected:
    void SetUp() override { provider().resetForTesting(); }
    static SearchProvider& provider() { return *SearchProvider::i(); }
};

TEST_F(SearchTerm, AProperPrefixOfTheTermLeavesItAnythingElseIsStoredTrimmed) {
    const struct {
        std::vector<const char*> typed;  // updateTerm calls in order
        std::optional<const char*> term;
    } cases[] = {
        {{}, std::nullopt},
        {{"  abc  "}, "abc"},
        {{""}, ""},
        // deleting from the end keeps the longer term; a different query replaces it
        {{"abcdefg", "abcdef", "abcd"}, "abcdefg"},
        {{"abcdefg", "abcd", "abcx"}, "abcx"},
        {{"abcdefg", "bcd"}, "bcd"},
        // an empty text is a proper prefix of any term
        {{"abc", ""}, "abc"},
        // the same text is not shorter, so it is stored again
        {{"abc", "abc"}, "abc"},
        // longer texts and texts that only match once trimmed are stored
        {{"ab", "ab "}, "ab"},
        {{"abc", "  ab"}, "ab"},
        // the comparison is on the text as typed, case included
        {{"abcd", "AB"}, "AB"},
    };
    for (const auto& c : cases) {
        provider().resetForTesting();
        QString trail;
        for (const char* t : c.typed) {
            provider().updateTerm(QString::fromUtf8(t));
            trail += QStringLiteral("[%1]").arg(QString::fromUtf8(t));
        }
        ASSERT_EQ(provider().term.has_value(), c.term.has_value()) << trail.toStdString();
        if (c.term) {
            EXPECT_EQ(*provider().term, QString::fromUtf8(*c.term)) << trail.toStdString();
        }
    }
}

TEST_F(SearchTerm, TheRestoreStepGivesTheTermBackOnceUntilItIsStoredAgain) {
    struct Update {
        const char* text;
        bool restoredAfter = false;
    };
    struct Restore {
        const char* query;
        const char* expected;
        bool restoredAfter;
    };
    using Step = std::variant<Update, Restore>;
    const struct {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        {"nothing remembered", {Restore{"", "", false}}},
        {"an empty term", {Update{"   "}, Restore{"", "", false}}},
        {"a query that is not empty", {Update{"love"}, Restore{"lo", "lo", false}}},
        // the page stores the restored term (two characters or more), which clears the flag
        {"a term of two or more",
         {Update{"love"}, Restore{"", "love", true}, Restore{"", "", true}, Update{"love"}, Restore{"", "love", true}}},
        // a one-character term is not stored by the page, so it comes back only once
        {"a term of one", {Update{"a"}, Restore{"", "a", true}, Restore{"", "", true}, Restore{"", "", true}}},
        // a prefix changes nothing, the flag included
        {"a prefix after restoring",
         {Update{"love"}, Restore{"", "love", true}, Update{"lo", true}, Restore{"", "", true}}},
        {"another term after restoring",
         {Update{"love"}, Restore{"", "love", true}, Update{"rain"}, Restore{"", "rain", true}}},
    };
    for (const auto& c : cases) {
        provider().resetForTesting();
        int k = 0;
        for (const Step& step : c.steps) {
            ++k;
            if (const auto* u = std::get_if<Update>(&step)) {
                provider().updateTerm(QString::fromUtf8(u->text));
                EXPECT_EQ(provider().termRestored, u->restoredAfter) << c.name << " step " << k;
                continue;
            }
            const auto& r = std::get<Restore>(step);
            EXPECT_EQ(provider().restoredQuery(QString::fromUtf8(r.query)), QString::fromUtf8(r.expected))
                << c.name << " step " << k;
            EXPECT_EQ(provider().termRestored, r.restoredAfter) << c.name << " step " << k;
        }
    }
}

TEST(SearchIndex, MatchesTitlesAndNamesInFullUnicodeLowerCase) {
    const SongList songs = {song(QStringLiteral("İSTANBUL")), song(QStringLiteral("Die STRAẞE")),
                            song(QStringLiteral("ÄRGER")), song(QStringLiteral("Ὀδυσσεύς")),
                            song(QStringLiteral("plain"))};
    const std::vector<ArtistPtr> artists = {artist(QStringLiteral("İlhan")), artist(QStringLiteral("ÉDITH"))};
    SearchIndex index;
    const struct {
        QString query;
        QStringList songs;
        QStringList artists;
    } cases[] = {
        // U+0130 lower-cases to "i" and a combining dot, on both sides
        {QStringLiteral("İstanbul"), {QStringLiteral("İSTANBUL")}, {}},
        {QStringLiteral("i\u0307stan"), {QStringLiteral("İSTANBUL")}, {}},
        {QStringLiteral("i\u0307l"), {}, {QStringLiteral("İlhan")}},
        // capital sharp s is ß in lower case; no case folding to "ss"
        {QStringLiteral("straße"), {QStringLiteral("Die STRAẞE")}, {}},
        {QStringLiteral("STRASSE"), {}, {}},
        {QStringLiteral("är"), {QStringLiteral("ÄRGER")}, {}},
        {QStringLiteral("ÉD"), {}, {QStringLiteral("ÉDITH")}},
        {QStringLiteral("ὀδυσ"), {QStringLiteral("Ὀδυσσεύς")}, {}},
        {QStringLiteral("PLAIN"), {QStringLiteral("plain")}, {}},
    };
    for (const auto& c : cases) {
        const SearchIndex::Result r = index.find(songs, artists, c.query);
        EXPECT_EQ(titles(r.songs), c.songs) << c.query.toStdString();
        EXPECT_EQ(names(r.artists), c.artists) << c.query.toStdString();
    }
}

TEST(SearchIndex, TrimsTheQueryKeepsInnerSpacesAndSearchesOnlyTitlesAndNames) {
    auto byOther = song(QStringLiteral("Quiet"), QStringLiteral("Love Inc"));
    byOther->albumName = QStringLiteral("Love Album");
    byOther->genre = QStringLiteral("Love");
    const SongList songs = {song(QStringLiteral("Love Song")), song(QStringLiteral("Glove")),
                            song(QStringLiteral("Love  Song")), song(QStringLiteral("LoveSong")), byOther};
    const std::vector<ArtistPtr> artists = {artist(QStringLiteral("Love Inc")), artist(QStringLiteral("Lovers"))};
    const QStringList all = titles(songs);
    SearchIndex index;
    const struct {
        QString query;
        QStringList songs;
        QStringList artists;
    } cases[] = {
        {QStringLiteral("  LOVE  "),
         {QStringLiteral("Love Song"), QStringLiteral("Glove"), QStringLiteral("Love  Song"),
          QStringLiteral("LoveSong")},
         {QStringLiteral("Love Inc"), QStringLiteral("Lovers")}},
        {QStringLiteral("love song"), {QStringLiteral("Love Song")}, {}},
        {QStringLiteral(" love  song\t"), {QStringLiteral("Love  Song")}, {}},
        {QStringLiteral("e s"), {QStringLiteral("Love Song")}, {}},
        // the album, genre and artists of a song are not searched
        {QStringLiteral("album"), {}, {}},
        // an empty query, or blanks only, matches everything in list order
        {QString(), all, {QStringLiteral("Love Inc"), QStringLiteral("Lovers")}},
        {QStringLiteral("   "), all, {QStringLiteral("Love Inc"), QStringLiteral("Lovers")}},
        {QStringLiteral("zzz"), {}, {}},
    };
    for (const auto& c : cases) {
        const SearchIndex::Result r = index.find(songs, artists, c.query);
        EXPECT_EQ(titles(r.songs), c.songs) << c.query.toStdString();
        EXPECT_EQ(names(r.artists), c.artists) << c.query.toStdString();
    }
}

TEST(SearchIndex, TheLowerCaseCacheFollowsReorderedReplacedAndRenamedRecords) {
    SongList songs = {song(QStringLiteral("Alpha")), song(QStringLiteral("Beta")), song(QStringLiteral("Gamma"))};
    const std::vector<ArtistPtr> artists;
    LowerCaseNames<Song> cache;
    EXPECT_EQ(cache.of(songs, &Song::trackName),
              (std::vector<QString>{QStringLiteral("alpha"), QStringLiteral("beta"), QStringLiteral("gamma")}));
    EXPECT_EQ(cache.lastLowered(), 3);
    cache.of(songs, &Song::trackName);
    EXPECT_EQ(cache.lastLowered(), 0);

    // a sort: nothing lowered again, the order followed
    std::reverse(songs.begin(), songs.end());
    EXPECT_EQ(cache.of(songs, &Song::trackName),
              (std::vector<QString>{QStringLiteral("gamma"), QStringLiteral("beta"), QStringLiteral("alpha")}));
    EXPECT_EQ(cache.lastLowered(), 0);

    // a refreshed record replaces the old one; a filter drops some
    songs[1] = song(QStringLiteral("DELTA"));
    songs.pop_back();
    EXPECT_EQ(cache.of(songs, &Song::trackName),
              (std::vector<QString>{QStringLiteral("gamma"), QStringLiteral("delta")}));
    EXPECT_EQ(cache.lastLowered(), 1);

    // a title changed in place on the same record is noticed
    songs[0]->trackName = QStringLiteral("Epsilon");
    EXPECT_EQ(cache.of(songs, &Song::trackName),
              (std::vector<QString>{QStringLiteral("epsilon"), QStringLiteral("delta")}));
    EXPECT_EQ(cache.lastLowered(), 1);

    // a record listed twice (a play list may hold a song twice) gets its text at both places
    songs.push_back(songs[1]);
    EXPECT_EQ(cache.of(songs, &Song::trackName),
              (std::vector<QString>{QStringLiteral("epsilon"), QStringLiteral("delta"), QStringLiteral("delta")}));
    songs.insert(songs.begin(), songs[1]);
    EXPECT_EQ(cache.of(songs, &Song::trackName),
              (std::vector<QString>{QStringLiteral("delta"), QStringLiteral("epsilon"), QStringLiteral("delta"),
                                    QStringLiteral("delta")}));
    songs.erase(songs.begin(), songs.begin() + 1);
    songs.pop_back();

    // and through the search: the changed title is found, the old one no longer
    SearchIndex index;
    EXPECT_EQ(titles(index.find(songs, artists, QStringLiteral("eps")).songs), QStringList{QStringLiteral("Epsilon")});
    songs[0]->trackName.append(QStringLiteral(" Two"));
    EXPECT_EQ(titles(index.find(songs, artists, QStringLiteral("two")).songs),
              QStringList{QStringLiteral("Epsilon Two")});
    EXPECT_TRUE(index.find(songs, artists, QStringLiteral("gamma")).songs.empty());
}

TEST(SearchResultsModel, ArtistsThenSongsWithTheirSectionsSubtitlesAndRows) {
    SearchResultsModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Warning);
    auto unknown = song(QStringLiteral("Nameless"), QStringLiteral("<unknown>"));
    unknown->trackDuration = 185000;
    auto noArtists = song(QStringLiteral("Alone"));
    noArtists->artistNames.reset();
    model.show(
        {artist(QStringLiteral("One"), 1), artist(QStringLiteral("Many"), 12), artist(QStringLiteral("Counted"))},
        {unknown, noArtists});
    ASSERT_EQ(model.rowCount(), 5);
    const auto at = [&](int row, int role) { return model.data(model.index(row), role); };
    const struct {
        int row;
        const char* section;
        const char* name;
        QVariant subtitle;
        bool isArtist;
        int itemRow;
    } rows[] = {
        {0, "Artists", "One", QStringLiteral("1 song"), true, 0},
        {1, "Artists", "Many", QStringLiteral("12 songs"), true, 1},
        {2, "Artists", "Counted", QString(), true, 2},
        // the artists text is shown as stored, "<unknown>" included
        {3, "Songs", "Nameless", QStringLiteral("<unknown>"), false, 0},
        {4, "Songs", "Alone", QVariant(), false, 1},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(at(r.row, SearchResultsModel::Section).toString(), QString::fromLatin1(r.section)) << r.row;
        EXPECT_EQ(at(r.row, SearchResultsModel::Name).toString(), QString::fromLatin1(r.name)) << r.row;
        EXPECT_EQ(at(r.row, SearchResultsModel::Subtitle).isNull(), r.subtitle.isNull()) << r.row;
        EXPECT_EQ(at(r.row, SearchResultsModel::Subtitle).toString(), r.subtitle.toString()) << r.row;
        EXPECT_EQ(at(r.row, SearchResultsModel::IsArtist).toBool(), r.isArtist) << r.row;
        EXPECT_EQ(at(r.row, SearchResultsModel::ItemRow).toInt(), r.itemRow) << r.row;
    }
    EXPECT_EQ(at(3, SearchResultsModel::TrackDuration).toLongLong(), 185000);
    EXPECT_EQ(at(3, SearchResultsModel::Path).toString(), QStringLiteral("/music/Nameless.flac"));

    model.show({}, {});
    EXPECT_EQ(model.rowCount(), 0);
}

}  // namespace
