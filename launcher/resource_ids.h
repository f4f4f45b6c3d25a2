/* Resource ids shared by tovu.rc and the code. */
#pragma once

#define TOVU_ICON 1
#define TOVU_PAGE 101
#define TOVU_SETUP 102
