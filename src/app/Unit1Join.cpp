// TForm1: the next row joins the playing one in the same stream, without a gap.

#include "app/Unit1.h"

namespace kelvaton {

void TForm1::OfferNextRow() {
    OfferRow(!ErrorBoxShowing && Player->Enabled() && !Player->Loop());
}

void TForm1::OfferRow(bool joinable) {
    if (std::optional<std::string> path = FTransport.Offer(List.Rows(), joinable)) {
        OfferRowGain(*path);
        Player->SetNextFileName(std::move(*path));
    }
}

void TForm1::PlayerJoined() {
    const int row = FTransport.Joined(List.Rows(), Player->FileName());
    if (row >= 0)
        ShowPlayingRow(List.Row(row));
    JoinedRowGain();
    OfferNextRow();
    UpdateTimeLabels();
}

} // namespace kelvaton
