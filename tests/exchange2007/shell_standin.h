// What the stand-in for the management shell (exchange2007_shell, installed as
// ExchangeScripts/64bitShellStart.exe) answers, for the tests that check what the agent did with it.
#pragma once

namespace ravelin::test::standin {

/// "get-publicfolderdatabase | Format-List": one database on one server.
inline constexpr const char* kPublicFolderDatabase = "Public Folder Database";
inline constexpr const char* kOriginatingServer = "KWMTEST.example.test";

/// Environment variable naming the folder where each start leaves rec/<n>/: argv, the batch file,
/// the script it runs (with its mode as "<name>.mode") and "done" when the start has been served.
/// Without it the records go to rec/ beside the starter.
inline constexpr const char* kRecordDirVariable = "RAVELIN_SHELL_RECORDS";

}  // namespace ravelin::test::standin
