#pragma once

// Every text the program's code shows to the user, and the product's identity,
// as named constants; no language file is read and nothing replaces them at
// run time. Each text that only one window or workflow shows is declared here
// by that window's author, in its group below.
//
// The constants are inline variables: a unit that includes this header sees
// them initialised before its own globals, so they may be used there too.

#include <QString>
#include <QStringView>

#include <array>
#include <cstdint>

// Build settings (foundation/CMakeLists.txt): the product's site and the
// maker's news site, without a trailing "/".
#ifndef VELMORA_PRODUCT_SITE
#define VELMORA_PRODUCT_SITE "https://velmora.example"
#endif
#ifndef VELMORA_NEWS_SITE
#define VELMORA_NEWS_SITE "https://zelsoftware.example"
#endif

// --- Identity ---
inline const QString sProductName = QStringLiteral("Велмора");
// The per-user folder and the settings key are built from these two.
inline const QString sCompanyFolderName = QStringLiteral("Zel Software");
inline const QString sProductFolderName = QStringLiteral("Velmora");
inline const QString sVersionText = QStringLiteral("2.0");

// --- Web addresses ---
inline const QString sProductSite = QStringLiteral(VELMORA_PRODUCT_SITE);
inline const QString sNewsSite = QStringLiteral(VELMORA_NEWS_SITE);
inline const QString sUrlHome = sProductSite + QStringLiteral("/");
inline const QString sUrlDownload = sProductSite + QStringLiteral("/download.html");
inline const QString sUrlSupport = sProductSite + QStringLiteral("/support.html");
inline const QString sUrlUpdate = sProductSite + QStringLiteral("/update.html");
inline const QString sUrlUpdatesText = sProductSite + QStringLiteral("/updates.txt");
inline const QString sUrlWelcome = sProductSite + QStringLiteral("/welcome.html");
inline const QString sUrlNewFeatures = sProductSite + QStringLiteral("/new-features.html");
inline const QString sUrlTutorial = sProductSite + QStringLiteral("/tutorial.html");
inline const QString sUrlNewsData = sNewsSite + QStringLiteral("/news/news.dat");
inline const QString sUrlNewsPicture = sNewsSite + QStringLiteral("/news/news.png");

// --- Path separator --- (the separator of paths on this system's disks)
inline const QString sPathSeparator = QStringLiteral("/");

// --- Window texts ---
inline const QString sClose = QStringLiteral("Закрыть");
inline const QString sDone = QStringLiteral("Готово");
inline const QString sNext = QStringLiteral("Далее");
inline const QString sAutorunInfFileName = QStringLiteral("Autorun.inf");
inline const QString sDiscTotalSize = QStringLiteral("Общий объём диска: ");

// --- Spare captions, shown nowhere ---
inline const QString sSpareDeleteSuffix = QStringLiteral(" (удалить)");
inline const QString sSpareExit = QStringLiteral("Выход");
inline const QString sSpareCancel = QStringLiteral("Отменить");

// --- Captions and short texts ---
inline const QString sAttention = QStringLiteral("Внимание!");
inline const QString sEmptyMark = QStringLiteral("(пусто)");
inline const QString sLoadingMark = QStringLiteral("(загружаю)");
inline const QString sTimeElapsed = QStringLiteral("Прошло времени");
inline const QString sVersionCaption = QStringLiteral("Версия");
inline const QString sCopyrightCaption = QStringLiteral("Авторские права");
inline const QString sNewFolder = QStringLiteral("Новая папка");

// --- Questions and error messages of the disc workflows ---
inline const QString sAbortOperationQuestion = QStringLiteral("Вы действительно хотите прервать текущую операцию?");
inline const QString sProjectChangedSaveQuestion = QStringLiteral("Текущий проект был изменён. Хотите сохранить его?");
inline const QString sOperationAbortedByUser = QStringLiteral("Операция прервана пользователем.");
inline const QString sNoDiscInDrive = QStringLiteral(
    "Диск отсутствует в приводе. Пожалуйста, вставьте диск и через несколько секунд нажмите кнопку снова.");
inline const QString sDiscNotWritable = QStringLiteral("Этот диск не подходит для записи.");
inline const QString sDiscEraseProtected = QStringLiteral("Этот диск защищён от стирания. Операция отменена.");
inline const QString sNoIsoFileChosen = QStringLiteral("Вы не выбрали ISO-файл.");
inline const QString sSelectAtLeastOneTrack = QStringLiteral("Чтобы продолжить, нужно выделить хотя бы один трек.");
inline const QString sBluRayNotFoundInFolder = QStringLiteral("Не удалось найти Blu-ray в указанной папке.");
// The line feed stands before the carriage return, as the dialogs have always shown it.
inline const QString sExitAndAbortBurnQuestion =
    QStringLiteral("Вы действительно хотите выйти из программы и прервать запись?\n\rДиск может быть испорчен.");
inline const QString sDvdChapterLimit = QStringLiteral("На диск DVD нельзя добавить более 99 глав с видео.");
inline const QString sBackupNotFinishedExitQuestion =
    QStringLiteral("Резервное копирование файлов не завершено! Хотите прервать и выйти?");
inline const QString sRestoreNotFinishedExitQuestion =
    QStringLiteral("Восстановление файлов не завершено! Хотите прервать и выйти?");
inline const QString sItemsAddedBefore =
    QStringLiteral("Некоторые элементы не удалось добавить, так как они были добавлены ранее \r\n");
// "И еще: " + a count + " элементов"; the blanks at the ends are part of the texts.
inline const QString sAndMore = QStringLiteral("И еще: ");
inline const QString sItemsSuffix = QStringLiteral(" элементов");
inline const QString sSomeItemsNotAdded = QStringLiteral("Некоторые элементы не удалось добавить\r\n");

// --- Compilation, disc projects and the file list ---
inline const QString sProjectLoadError = QStringLiteral("Ошибка загрузки проекта: ");
// Followed by the path.
inline const QString sNotAProjectFile =
    QStringLiteral("Файл повреждён или не является проектом Велморы. Проект не загружен: ");
inline const QString sProjectSaveFailed = QStringLiteral("Не удалось сохранить проект. Прежний файл не изменён: ");
inline const QString sNotBackupProjectLoadQuestion =
    QStringLiteral("Указанный файл не является проектом резервного копирования данных. Хотите загрузить проект?");
inline const QString sProjectTypeChangeQuestion = QStringLiteral(
    "Тип загружаемого проекта отличается от текущего. При загрузке будет изменен тип проекта. Продолжить?");
inline const QString sProjectFilesFilter = QStringLiteral("Файлы проектов Велморы (*.vlp)");
inline const QString sNewProjectName = QStringLiteral("Новый проект");
inline const QString sPathDoesNotExist = QStringLiteral("Проверьте правильность пути, путь не существует");
inline const QString sNoAudioInFolder = QStringLiteral("В выбранной папке нет аудио-файлов. Папка не добавлена.");
inline const QString sCannotReplaceDiscElement = QStringLiteral("Нельзя заменить записанный на диск элемент.");
inline const QString sArchivesNotSupported =
    QStringLiteral("Добавление файлов из архивов не поддерживается. Вы можете добавить сам архив как файл.");
inline const QString sInvalidNameEntered =
    QStringLiteral("Вы ввели недопустимое имя, изменения были отменены. Введите другое имя.");
// Spelt so ("элеметы") since the first version; kept as users know it.
inline const QString sDeleteSelectedQuestion = QStringLiteral("Вы действительно хотите удалить выделенные элеметы?");
inline const QString sAppendCannotDelete =
    QStringLiteral("В режиме дозаписи нельзя удалить файлы и папки, которые уже содержатся на диске.");
inline const QString sClearListQuestion = QStringLiteral("Очистить весь список файлов для записи?");
inline const QString sClearAppendNote =
    QStringLiteral("В режиме дозаписи не будут удалены файлы, которые уже записаны.");
inline const QString sAutorunLauncherMissingQuestion =
    QStringLiteral("Не удалось найти элемент программы отвечающий за автозапуск диска. Запись может быть продолжена "
                   "без автозапуска. Продолжить?");
// The empty-list hint: two lines.
inline const QString sHintChooseFiles = QStringLiteral("Выберите файлы и папки");
inline const QString sHintForBackup = QStringLiteral("для резервного копирования");
inline const QString sHintToAddFiles = QStringLiteral("Для добавления файлов");
inline const QString sHintDoubleClick = QStringLiteral("кликните двойным щелчком мыши...");
// After a special file's name (a pipe, socket or device cannot go on a disc).
inline const QString sSpecialFileSuffix = QStringLiteral(" (не обычный файл)");
// After the name of a link that leads back into a folder it lies in.
inline const QString sLinkLoopSuffix = QStringLiteral(" (ссылка на папку выше)");
// After the name of a second link to a folder already taken in through a link.
inline const QString sLinkRepeatSuffix = QStringLiteral(" (папка уже добавлена по другой ссылке)");

// --- Update-dialog buttons ---
inline const QString sDownloadUpdate = QStringLiteral("Скачать обновление");
inline const QString sLearnMore = QStringLiteral("Узнать больше");

// --- Video side ---
inline const QString sVideoStreamCreateError = QStringLiteral("Ошибка создания видео потока!");
inline const QString sTempFolderCreateError = QStringLiteral("Не удалось создать папку для временных файлов");
inline const QString sGrayscaleEffect = QStringLiteral("Оттенки серого");

// --- Per-user folder and debug log ---
inline const QString sAppDataPathError = QStringLiteral("Ошибка при получении пути к папке \"Application Data\"");
// Followed by the folder that could not be made.
inline const QString sFolderCreateError = QStringLiteral("Не удалось создать папку: ");

// --- Document types, as file managers name them ---
inline const QString sProjectFileTypeName = QStringLiteral("Проект Велмора");
inline const QString sBackupFileTypeName = QStringLiteral("Резервная копия Велмора");

// --- Disc counts: the noun after a count of 1, of 2-4, of 5 or more ---
inline const QString sDiscNoun1 = QStringLiteral("диск");
inline const QString sDiscNoun2to4 = QStringLiteral("диска");
inline const QString sDiscNoun5 = QStringLiteral("дисков");

// --- Size units ---
inline const QString sSizeTB = QStringLiteral("ТБ");
inline const QString sSizeGB = QStringLiteral("ГБ");
inline const QString sSizeMB = QStringLiteral("МБ");
inline const QString sSizeKB = QStringLiteral("КБ");
inline const QString sSizeBytes = QStringLiteral("байт");

// --- File-extension lists (their users say how they compare) ---
inline constexpr std::array<QStringView, 3> ProgramExtensions = {u".exe", u".bat", u".com"};
inline constexpr std::array<QStringView, 4> PictureExtensions = {u".jpg", u".bmp", u".ico", u".jpeg"};
inline constexpr std::array<QStringView, 10> AudioExtensions = {u".mp3", u".mp2", u".wav", u".ogg", u".flac",
                                                                u".aac", u".wma", u".ac3", u".m4r", u".m4a"};
inline constexpr std::array<QStringView, 23> VideoExtensions = {
    u".3GP", u".ASF", u".AVI", u".AVM",  u".AVS", u".DAT", u".FLV", u".MKV", u".MOV", u".MP4", u".MPEG", u".MPG",
    u".NSV", u".OGM", u".RM",  u".RMVB", u".TP",  u".TS",  u".VOB", u".WMV", u".VRO", u".MTS", u".M2TS"};

// Which files an add to the compilation accepts.
enum TElementAddMode : std::uint8_t { eamAll = 0, eamImages = 1, eamIco = 2, eamMusic = 3, eamVideo = 4 };

// --- Backup archive and restore ---
inline const QString sBackupAllItemsSkipped = QStringLiteral(
    "Все элементы для резервного копировани были удалены или заблокированы. Резервное копирование прервано.");
inline const QString sBackupSomeItemsSkippedQuestion =
    QStringLiteral("Некоторые элементы для резервного копирования не были найдены или были недоступны в процессе "
                   "резервирования данных. Продолжить запись?");
inline const QString sNotBackupVolume =
    QStringLiteral("Указанный файл не является файлом резервного копирования данных. Выберите другой файл.");
inline const QString sSelectLastVolume = QStringLiteral("Для продолжения, выберите последний файл данных");
inline const QString sWrongArchiveId = QStringLiteral("Неверный идентификатор архива. Выберите другой файл.");
// Followed by the volume number.
inline const QString sNeedVolumeNumber = QStringLiteral("Для продолжения укажите часть номер ");
// The volume request and the list of damaged files.
inline const QString sSelectLastVolumeTitle = QStringLiteral("Выберите последний файл");
inline const QString sSelectVolumeFileButton = QStringLiteral("Выбрать файл");
inline const QString sRestoreFromBackupTitle = QStringLiteral("Восстановление из резервной копии");
inline const QString sChecksumMismatchHeading = QStringLiteral("Несоответствие контрольных сумм");
inline const QString sSomeFilesMayBeDamaged = QStringLiteral("Некоторые файлы могли быть повреждены.");
inline const QString sChecksumMismatchFiles =
    QStringLiteral("Во время восстановления не совпала контрольная сумма для следующих файлов:");
