/* Resource ids shared by the resource script and the code. */
#pragma once

#define TOVU_ICON 1
#define TOVU_PAGE 101
#define TOVU_SETUP 102
#define TOVU_LOADER 103
