// Resource identifiers shared by the Windows resource script and the dialog code.
// An include guard rather than #pragma once: the resource compiler reads this file too.
#ifndef TALVEK_RES_RESOURCE_H
#define TALVEK_RES_RESOURCE_H

#define IDD_CALIBRATION_DIALOG 102
#define IDR_MAINFRAME 128

#define IDB_STEP1 129
#define IDB_STEP2 130
#define IDB_STEP3 131
#define IDB_STEP4 132
#define IDB_STEP5 133
#define IDB_STEP6 134
// The step pictures drawn for displays at 150 % and 200 %.
#define IDB_STEP1_150 135
#define IDB_STEP2_150 136
#define IDB_STEP3_150 137
#define IDB_STEP4_150 138
#define IDB_STEP5_150 139
#define IDB_STEP6_150 140
#define IDB_STEP1_200 141
#define IDB_STEP2_200 142
#define IDB_STEP3_200 143
#define IDB_STEP4_200 144
#define IDB_STEP5_200 145
#define IDB_STEP6_200 146

#define IDC_STEP4 1000
#define IDC_STEP3 1001
#define IDC_STEP2 1002
#define IDC_STEP1 1003
#define IDC_RESULT_LIST 1004
#define IDC_WRITE_CALIBRATION 1005
#define IDC_READ_EEPROM 1006
#define IDC_RESULT_CAPTION 1007
#define IDC_STEP5 1008
#define IDC_STEP6 1009
#define IDC_STEP7 1010
#define IDC_STEP1_PICTURE 1011
#define IDC_STEP2_PICTURE 1012
#define IDC_STEP3_PICTURE 1013
#define IDC_STEP4_PICTURE 1014
#define IDC_STEP5_PICTURE 1015
#define IDC_STEP6_PICTURE 1016

#endif
