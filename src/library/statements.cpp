#include "library/statements.h"

namespace library {

namespace {
const StatementText kCatalogue[kStatementCount] = {
    {Stmt::foldersel, "foldersel", "SELECT 名称,フォルダ FROM フォルダ ORDER BY 名称 ;", 0},
    {Stmt::folderins, "folderins", "INSERT INTO フォルダ (名称,フォルダ) VALUES(?,?) ;", 2},
    {Stmt::folderdel, "folderdel", "DELETE FROM フォルダ WHERE フォルダ = ? ;", 1},
    {Stmt::trackdel, "trackdel", "DELETE FROM データ ;", 0},
    {Stmt::historydel, "historydel", "DELETE FROM リスト ;", 0},
    {Stmt::trackins, "trackins", "INSERT INTO データ (名称) VALUES (?) ;", 1},
    {Stmt::tracksel, "tracksel", "SELECT 名称 FROM データ ORDER BY 名称 ;", 0},
    {Stmt::historysel, "historysel", "SELECT リスト FROM リスト WHERE リスト = ? ;", 1},
    {Stmt::historyins, "historyins", "INSERT INTO リスト (リスト) VALUES(?) ;", 1},
    {Stmt::historyall, "historyall", "SELECT リスト FROM リスト ;", 0},
};
}  // namespace

const StatementText& statement(Stmt id) { return kCatalogue[static_cast<int>(id)]; }

}  // namespace library
