#pragma once

#include "app/PlaylistTableModel.h"
#include "app/Unit1.h"

#include <chrono>

namespace kelvaton {

// Appending many rows: pending events run after every row, as ever, but the view is told of new
// rows only every 100 ms, so a long list loads in time linear in its length.
class BulkAppend {
public:
    explicit BulkAppend(PlaylistTableModel& model) : Model(model) { Model.BeginBulk(); }
    ~BulkAppend() { Model.EndBulk(); }
    void RowDone() {
        const auto now = std::chrono::steady_clock::now();
        if (now - LastPublish >= std::chrono::milliseconds(100)) {
            Model.Publish();
            LastPublish = now;
        }
        TForm1::ProcessPendingEvents();
    }

private:
    PlaylistTableModel& Model;
    std::chrono::steady_clock::time_point LastPublish = std::chrono::steady_clock::now();
};

} // namespace kelvaton
