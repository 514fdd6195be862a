// TForm1: the next row joins the playing one in the same stream, without a gap.

#include "app/Unit1.h"

namespace kelvaton {

std::optional<int> TForm1::FollowingRow() {
    if (ErrorBoxShowing || PlayerResting || List.Count() == 0 || !Player->Enabled() || Player->Loop())
        return std::nullopt;
    // Shuffle: the pass's next row, chosen now and kept for the end of the row; after the pass's
    // last row, the row the next pass opens with (none with Stop at end, which stops there).
    if (OrderChoice.Shuffle) {
        if (const std::optional<int> next = Pass.Upcoming(List.Rows()))
            return next;
        if (OrderChoice.End == ListEnd::StopAtEnd)
            return std::nullopt;
        return Pass.UpcomingPass(List.Rows(), PlayingRowRemoved ? -1 : PlayIndex);
    }
    // As the timer's advance goes: a removed playing row is followed by the row now in its place.
    const int current = PlayingRowRemoved ? PlayIndex - 1 : PlayIndex;
    const int last = List.Count() - 1;
    if (current < last)
        return current + 1;
    if (current == last && OrderChoice.End != ListEnd::StopAtEnd)
        return 0;
    return std::nullopt;
}

void TForm1::OfferNextRow() {
    const std::optional<int> next = FollowingRow();
    OfferedRow = next.value_or(-1);
    std::string path = next ? List.Row(*next).Path : std::string();
    if (path != OfferedPath) {
        OfferedPath = path;
        Player->SetNextFileName(std::move(path));
    }
}

void TForm1::PlayerJoined() {
    const std::string file = Player->FileName();
    int row = -1;
    if (OfferedRow >= 0 && OfferedRow < List.Count() && List.Row(OfferedRow).Path == file) {
        row = OfferedRow;
    } else {
        // The rows moved since the offer: the file's first row.
        for (int i = 0; i < List.Count() && row < 0; ++i)
            if (List.Row(i).Path == file)
                row = i;
    }
    if (row >= 0) {
        // Shuffle moves through its history, or on to a new pass, as the end of the row would have.
        if (OrderChoice.Shuffle && !Pass.Next(List.Rows()))
            Pass.StartPass(List.Rows(), PlayIndex);
        PlayIndex = row;
        OrderPlayStarting();
        PlayingRowRemoved = false;
        ShowPlayingRow(List.Row(row));
    }
    OfferedPath.clear(); // the player took the name it was given
    OfferNextRow();
    UpdateTimeLabels();
}

} // namespace kelvaton
