#pragma once

// Download states; 2 and 3 are not used.
enum DownloadState { DS_IDLE = 0, DS_DOWNLOADING = 1, DS_CHECKING = 4, DS_COMPLETE = 5 };
