#pragma once
// The catalogue: the only statements the program runs against data.mdb, under their names.
// Values are never part of the text; each '?' is a value bound when the statement runs.

namespace library {

enum class Stmt {
    foldersel,   // registered folders by title: field 0 title, field 1 path
    folderins,   // register a folder: title, path
    folderdel,   // remove every row with a path
    trackdel,    // empty the track list
    historydel,  // empty the shuffle history
    trackins,    // add one track: its full path
    tracksel,    // the track list by full path (a build makes its list in this order in memory)
    historysel,  // probe the history for one track number
    historyins,  // record a drawn track number
    historyall,  // the whole history: read once into memory, where the choice probes it
};

inline constexpr int kStatementCount = 10;

struct StatementText {
    Stmt id;
    const char* name;
    const char* sql;
    int values;         // how many values the statement binds
    const char* doing;  // what it does, in the words of a message to the user (UTF-8)
};

const StatementText& statement(Stmt id);

}  // namespace library
