// Inside the engine: a file scanned in pieces, on one thread or several.
//
// Right after any byte outside 0x20-0x7F the rules are back in their start
// state: such a byte always ends the open run. So piece k, nominally bytes
// [k * pieceSize, (k + 1) * pieceSize), really starts right after the first
// such byte at or past its nominal start, and ends with the first such
// byte at or past its nominal end (maybe far past it, inside a long run).
// Each piece is scanned on its own, its lines offset from the file's start,
// and the pieces' lists joined in file order are exactly those of one scan
// from the first byte to the last.
#pragma once

#include "harvest/harvest.h"

#include <cstdint>
#include <filesystem>

namespace harvest::detail {

// ExtractRuns with the file cut into pieces of `pieceSize` bytes (0: the
// scan chooses) that Control.Threads threads take in turn. With `receive`,
// ExtractRunsPieceByPiece: the pieces go to it in order and `Result` is
// only cleared.
ScanEnd ExtractRunsInPieces(const std::filesystem::path& FileName, std::int32_t Tolerance, ScanResult& Result,
                            ScanControl& Control, std::uint64_t pieceSize, const PieceReceiver* receive = nullptr);
ScanEnd ExtractRunsInPieces(const ScanFile& File, std::int32_t Tolerance, ScanResult& Result, ScanControl& Control,
                            std::uint64_t pieceSize, const PieceReceiver* receive = nullptr);

} // namespace harvest::detail
