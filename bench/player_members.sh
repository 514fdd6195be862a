#!/usr/bin/env bash
# The file player's data members and flags: every member variable declared in the player's
# headers, how many of them are bool (or atomic bool), and the counters named as generations,
# serials or epochs. A figure for the shape of the code, not a test.
#   bench/player_members.sh [HEADER...]   (default src/audio/ALDSAudioPlayer.h)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
(($#)) || set -- "$root/src/audio/ALDSAudioPlayer.h"
# A data member: a declaration ending in ';' with no parameter list, inside a class, not a using,
# friend, static constexpr or type.
members=$(cat "$@" | sed 's|//.*||' | tr -s ' ' |
  grep -E '^ *[A-Za-z_][A-Za-z0-9_:<>, *&]* [A-Za-z_][A-Za-z0-9_]*( *(=|\{)[^;(]*\}?)? *;' |
  grep -vE '^ *(using|friend|return|static constexpr|typedef|class|struct|enum) ' |
  grep -vE '\(' || true)
echo "data members: $(grep -c . <<<"$members")"
echo "of them bool: $(grep -cE '^ *(std::atomic<bool>|bool) ' <<<"$members" || true)"
echo "generation, serial and epoch counters:"
grep -iE 'generation|serial|epoch|placings' <<<"$members" | sed 's/^ */  /' || true
