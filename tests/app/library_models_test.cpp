// What the song model tells a view when the list under it changes: rows in place for small
// changes, so the view keeps its position, and one reset for large ones.
#include "providers/library_models.h"

#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using namespace harmora::app;

namespace {

// Each call makes a new object, so two calls with one title give records that are equal in text
// and path but differ as pointers. The replaced-record case rests on that.
SongPtr songNamed(const QString& title) {
    auto s = std::make_shared<Song>();
    s->trackName = title;
    s->path = QStringLiteral("/m/") + title;
    return s;
}

TEST(SongListModelSync, SmallChangesMoveRowsAndLargeOnesReset) {
    // QCoreApplication keeps a reference to argc, so the variable has to be declared before the
    // application and outlive it.
    int argc = 0;
    QCoreApplication app(argc, nullptr);
    struct Case {
        const char* name;
        std::function<void(SongList&)> change;
        bool reset;
        // A value of -1 leaves the count of signals unchecked for that case.
        int insertSignals = -1;  // when checked: neighbouring rows come in with one signal
        int removeSignals = -1;
    } cases[] = {
        {"appended", [](SongList& l) { l.push_back(songNamed("zz new")); }, false},
        {"removed in the middle", [](SongList& l) { l.erase(l.begin() + 40); }, false},
        {"inserted in the middle", [](SongList& l) { l.insert(l.begin() + 10, songNamed("0 new")); }, false},
        {"new songs sorted into place",
         [](SongList& l) {
             // Row titles are padded to three digits, so '5' compares above the first '0' of "a
             // 099" and the three songs land after the hundred old rows.
             for (const char* t : {"a 5", "a 55", "a 555"}) l.push_back(songNamed(QLatin1String(t)));
             std::sort(l.begin(), l.end(), [](const SongPtr& a, const SongPtr& b) { return a->trackName < b->trackName; });
         },
         false},
        {"a record replaced", [](SongList& l) { l[3] = songNamed(l[3]->trackName); }, false},
        {"inserted first, the last removed",
         [](SongList& l) {
             // The count stays at 100 while both ends change, so a comparison of sizes alone would
             // notice nothing.
             l.insert(l.begin(), songNamed("0 first"));
             l.pop_back();
         },
         false},
        {"the last moved to the front",
         [](SongList& l) {
             // The same pointer comes back at another row, so one song is both a removal at the
             // end and an insertion at the front.
             SongPtr last = l.back();
             l.pop_back();
             l.insert(l.begin(), last);
         },
         false},
        {"an album inserted first, a run of three removed",
         [](SongList& l) {
             l.erase(l.begin() + 50, l.begin() + 53);
             // Counting down while inserting at the front leaves the twelve titles in rising
             // order, 0 to 11. With rows 50 to 52 erased first, the list ends at 109 songs.
             for (int i = 11; i >= 0; --i) l.insert(l.begin(), songNamed(QStringLiteral("0 album %1").arg(i)));
         },
         false, 1, 1},
        {"reversed", [](SongList& l) { std::reverse(l.begin(), l.end()); }, true},
        {"emptied", [](SongList& l) { l.clear(); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto list = std::make_shared<SongList>();
        // Padding turns 7 into "a 007", which makes text order the same as number order.
        for (int i = 0; i < 100; ++i) list->push_back(songNamed(QStringLiteral("a %1").arg(i, 3, 10, QLatin1Char('0'))));
        SongListModel model(list);
        // Attached before the change, so it checks the model during each signal; Fatal ends the
        // program at the first broken rule.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        QSignalSpy inserts(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removes(&model, &QAbstractItemModel::rowsRemoved);
        // Edits the list behind the model's back. The model learns of it only in sync(), so
        // nothing should query the model between the two calls.
        c.change(*list);
        model.sync();
        EXPECT_EQ(resets.count() > 0, c.reset);
        if (c.insertSignals >= 0) {
            EXPECT_EQ(inserts.count(), c.insertSignals);
        }
        if (c.removeSignals >= 0) {
            EXPECT_EQ(removes.count(), c.removeSignals);
        }
        ASSERT_EQ(model.rowCount(), int(list->size()));
        for (int row = 0; row < model.rowCount(); ++row)
            ASSERT_EQ(model.data(model.index(row), SongListModel::TrackName).toString(), (*list)[size_t(row)]->trackName)
                << row;
    }
}

}  // namespace
