// Records the payloads of one hub event while it exists, for the database
// tests that check which events an operation fired, how often and in what
// order.
//
//   DbEventRecord<const Poco::UInt32> enabled(KelEventHub::synthEnabled);
//   db->toggleSynth(500, true, false);
//   EXPECT_EQ(enabled.payloads, (std::vector<Poco::UInt32>{500}));
#pragma once

#include "core/KelEventHub.h"

#include <mutex>
#include <type_traits>
#include <vector>

template <class TArgs>
class DbEventRecord {
public:
    using Value = std::remove_const_t<TArgs>;

    explicit DbEventRecord(KelEvent<TArgs>& event) : plain(&event) { *plain += Poco::delegate(this, &DbEventRecord::on); }
    explicit DbEventRecord(KelPriorityEvent<TArgs>& event) : priority(&event)
    {
        *priority += Poco::priorityDelegate(this, &DbEventRecord::on, 0);
    }
    ~DbEventRecord()
    {
        if (plain)
            *plain -= Poco::delegate(this, &DbEventRecord::on);
        else
            *priority -= Poco::priorityDelegate(this, &DbEventRecord::on, 0);
    }
    DbEventRecord(const DbEventRecord&) = delete;
    DbEventRecord& operator=(const DbEventRecord&) = delete;

    void on(const void*, TArgs& payload)
    {
        std::lock_guard<std::mutex> guard(lock);
        payloads.push_back(payload);
    }

    std::vector<Value> payloads;

private:
    KelEvent<TArgs>* plain = nullptr;
    KelPriorityEvent<TArgs>* priority = nullptr;
    std::mutex lock;
};
