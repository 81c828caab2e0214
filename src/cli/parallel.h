#pragma once

#include "cli/utils.h"

#include <QList>
#include <algorithm>
#include <atomic>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

// Works on the items, up to jobs at once, each on a thread of its own that takes the next item
// when it is done with one. finished is told of each result as it comes, one at a time, with
// both output streams held, so that what it writes of one result stays together; the results
// keep the order of the items.
template <typename Item, typename Result>
QList<Result> inParallel(const QList<Item>& items, int jobs,
                         const std::function<Result(const Item&)>& work,
                         const std::function<void(const Item&, const Result&)>& finished = {})
{
    QList<std::optional<Result>> results(items.size());
    std::atomic<qsizetype> next = 0;
    const auto worker = [&] {
        for (qsizetype index = next++; index < items.size(); index = next++) {
            Result result = work(items[index]);
            const Utils::OutputLock lock;
            if (finished)
                finished(items[index], result);
            results[index] = std::move(result);
        }
    };
    const int threads = std::clamp(jobs, 1, static_cast<int>(std::max<qsizetype>(items.size(), 1)));
    std::vector<std::thread> others;
    for (int thread = 1; thread < threads; ++thread)
        others.emplace_back(worker);
    worker();
    for (std::thread& other : others)
        other.join();
    QList<Result> ordered;
    for (std::optional<Result>& result : results)
        ordered.append(std::move(*result));
    return ordered;
}
