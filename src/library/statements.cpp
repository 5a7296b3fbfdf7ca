#include "library/statements.h"

namespace library {

namespace {
const StatementText kCatalogue[kStatementCount] = {
    {Stmt::foldersel, "foldersel", "SELECT 名称,フォルダ FROM フォルダ ORDER BY 名称 ;", 0, "フォルダの一覧の読み込み"},
    {Stmt::folderins, "folderins", "INSERT INTO フォルダ (名称,フォルダ) VALUES(?,?) ;", 2, "フォルダの登録"},
    {Stmt::folderdel, "folderdel", "DELETE FROM フォルダ WHERE フォルダ = ? ;", 1, "フォルダの削除"},
    {Stmt::trackdel, "trackdel", "DELETE FROM データ ;", 0, "トラックリストの作成"},
    {Stmt::historydel, "historydel", "DELETE FROM リスト ;", 0, "シャッフルの履歴の消去"},
    {Stmt::trackins, "trackins", "INSERT INTO データ (名称) VALUES (?) ;", 1, "トラックリストの作成"},
    {Stmt::tracksel, "tracksel", "SELECT 名称 FROM データ ORDER BY 名称 ;", 0, "トラックリストの読み込み"},
    {Stmt::historysel, "historysel", "SELECT リスト FROM リスト WHERE リスト = ? ;", 1, "シャッフルの履歴の読み込み"},
    {Stmt::historyins, "historyins", "INSERT INTO リスト (リスト) VALUES(?) ;", 1, "シャッフルの履歴の記録"},
    {Stmt::historyall, "historyall", "SELECT リスト FROM リスト ;", 0, "シャッフルの履歴の読み込み"},
};
}  // namespace

const StatementText& statement(Stmt id) { return kCatalogue[static_cast<int>(id)]; }

}  // namespace library
