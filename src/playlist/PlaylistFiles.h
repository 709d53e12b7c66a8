#pragma once

// The playlist files: ".m3u" and ".m3u8" lists of song paths, which are only
// read, and the player's own ".m3v", which stores each song's path with its
// mixing settings and is read and written.
//
// An .m3v is a text of song blocks, one per entry in list order, each line
// "key=value" ending in CR LF:
//     filename=PATH, mixingLen, fadingInLen, fadingOutLen, pitchingLen,
//     useFadeIn, useFadeOut, startAt, stopAt, useFadeDetect, useTempolink,
//     splitPitching, "endSong=yes", then an empty line.
// Reading accepts LF and CR LF. A key may appear once per block; a missing
// setting reads as 0; "allowMusicMatch" is an old key, accepted and ignored;
// any other key is a format error, so a reader knows every key a file can hold.
// The analysis results are not stored: every song read is analysed again.
//
// Everything here runs on the user-interface thread. Nothing is fatal: a file
// that cannot be read or written, a damaged block and songs that cannot be
// opened end in one ErrorText for the user command to show, after every song
// that could be added is in the list.

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

class SongEntry;
class TitlesList;

// Adds what the path names: an .m3v, an .m3u or .m3u8 (the ending in any
// case) is read, anything else is added as one song (its reader's ErrorText
// passes on). A playlist adds every song it can; those left out, a damaged
// block and a file that cannot be read are told in one ErrorText raised at the
// end.
void OpenPath(TitlesList& list, std::string_view path);

// OpenPath for each path in turn (a multiple selection, a drop): a song that
// cannot be opened does not stop the rest. The songs left out (at most 20
// named, one "path: reason" line each) and the playlists' own warnings are
// told in one ErrorText raised at the end.
void OpenPaths(TitlesList& list, const std::vector<std::string>& paths);

// Whether OpenPath reads the path as a playlist.
bool IsPlaylistPath(std::string_view path);

// The song paths of an .m3u text read from playlistPath, in order, by the rules
// of ReadM3u (a byte order mark at the start is skipped).
std::vector<std::string> M3uSongPaths(std::string_view text, std::string_view playlistPath);

// Appends the songs of the .m3u (or .m3u8) at path. Lines starting with '#'
// and blank lines are skipped; an absolute path is used as it is, a relative
// one against the playlist's folder; one CR before the LF is dropped. A
// playlist that cannot be opened adds nothing and says nothing.
void ReadM3u(TitlesList& list, const std::string& path);

// Appends the songs of the .m3v at path, each with the settings of its block.
// Reading stops at a damaged block or a block without a filename; a song that
// cannot be opened is left out and the reading goes on.
void ReadM3v(TitlesList& list, const std::string& path);

// Writes every entry of the list, in list order, to a new file beside path
// that replaces path once it is complete and on the disk, so a failed save
// leaves the previous playlist as it was. A target the user may not write
// (read-only) is refused before anything is written. A song whose path no
// block can hold (a line end in it, or longer than a value may be) is left out
// of the file and named in the ErrorText raised after the rest is saved.
void WriteM3v(const TitlesList& list, const std::string& path);

// The eleven settings a block stores, in the order of the block.
constexpr int kSongBlockSettings = 11;

// One block as parsed, before its song is opened.
struct SongBlock {
    std::size_t consumed = 0;  // characters of the text the block took
    bool hasFilename = false;
    std::string filename;
    // The settings in block order; 0 for the keys the block lacks.
    std::array<int, kSongBlockSettings> settings{};
    // "In m3v file, format error on line KEY=VALUE\n", or empty.
    std::string formatError;
};

// Parses the block at the start of the text. A format error skips the text up
// to and including the next "endSong" line.
SongBlock ReadSongBlock(std::string_view text);

// The blocks of an .m3v text as ReadM3v takes them, in order: they end before
// the first block without a filename, or with a damaged block (its formatError
// set), or at the end of the text (or a NUL in it).
std::vector<SongBlock> M3vSongBlocks(std::string_view text);

// Overwrites the entry's eleven settings with the block's; a start point other
// than defaultStartAt marks the song's start point as the user's (startAtSet).
void ApplySongBlock(const SongBlock& block, SongEntry& entry, int defaultStartAt);

// The entry's path and settings as a block.
SongBlock SongBlockOf(const SongEntry& entry);

// The block as the file holds it (CR LF line ends, the empty line after it
// included).
std::string FormatSongBlock(const SongBlock& block);

// Whether a block can hold the path so that it reads back the same.
bool FitsInSongBlock(std::string_view path);
