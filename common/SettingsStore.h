// Loading the suite's settings from the registry into Tarq, the write-back
// of a key that lacks values, and the refresh of the database's
// table-definition files.
#pragma once

namespace TCommon {

// Sets WindowsDrive, fills Tarq with the defaults and then with the values of
// "Software\Tarq\Settings". When any value is missing, unreadable, of an
// unsupported type or not convertible to its field, writes the whole record
// back (SaveSettings). Then refreshes the table definitions. A failure while
// writing back or refreshing is reported (" Files Drive (Tarq.sFilesDrv)
// Invalid") and the load goes on; only a failure of that report itself
// reaches the caller.
void LoadSettings();

// Creates the key and writes all 35 values of the record, reporting each
// failure with LogEvent and going on with the next.
void SaveSettings();

// Copies "file.ddf", "field.ddf", "index.ddf" and "view.ddf" into sFilesPath
// when newer, from sUtilsPath first and then from the program's folder.
// Every failure is ignored.
void RefreshTableDefinitions();

}  // namespace TCommon
