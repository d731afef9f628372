#pragma once
// A text-to-text map that remembers insertion order: replacing a value keeps the entry's place,
// and pruning drops the oldest entries first.
#include <QHash>
#include <QString>

#include <list>
#include <utility>

namespace harmora::app {

class OrderedTextMap {
public:
    using Entry = std::pair<QString, QString>;

    const QString* find(const QString& key) const {
        const auto it = index_.constFind(key);
        return it == index_.cend() ? nullptr : &(*it)->second;
    }
    bool contains(const QString& key) const { return index_.contains(key); }
    void insert(const QString& key, const QString& value) {
        if (const auto it = index_.find(key); it != index_.end()) {
            (*it)->second = value;
            return;
        }
        entries_.emplace_back(key, value);
        index_.insert(key, std::prev(entries_.end()));
    }
    // Drops the oldest entries until at most `limit` remain.
    void pruneTo(std::size_t limit) {
        while (entries_.size() > limit) {
            index_.remove(entries_.front().first);
            entries_.pop_front();
        }
    }
    std::size_t size() const { return entries_.size(); }
    const std::list<Entry>& entries() const { return entries_; }

private:
    std::list<Entry> entries_;
    QHash<QString, std::list<Entry>::iterator> index_;
};

}  // namespace harmora::app
