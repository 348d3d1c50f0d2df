// Identifiers of the test module's dialogs, controls and strings.
#pragma once
// Dialog templates, then string table entries, then control IDs; each number here is distinct.
#define IDD_BLOB_MAIN      101
#define IDD_BLOB_EXTRA     102
#define IDD_BLOB_ABOUT     103
#define IDS_BLOB_MAIN      201
#define IDS_BLOB_EXTRA     202
#define IDS_MODE_CALM      301
#define IDS_MODE_WILD      302
#define IDC_RADIUS_EDIT    1001
#define IDC_RADIUS_SPIN    1002
#define IDC_COUNT_EDIT     1003
#define IDC_COUNT_SPIN     1004
#define IDC_SHOW_CHECK     1005
#define IDC_MODE_COMBO     1006
#define IDC_TARGET_LIST    1007
#define IDC_TARGET_ADD     1008
#define IDC_TARGET_REMOVE  1009
// BlobDlgProc acts on IDC_EXPORT and IDC_BUSY and writes the object's status into IDC_STATUS.
#define IDC_EXPORT         1010
#define IDC_STATUS         1011
#define IDC_BUSY           1012
#define IDC_ABOUT_LINK     1013
