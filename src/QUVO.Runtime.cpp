// The library's main file: the module entry point, the initialisation table and the exported
// Initialize, Finalize and @GetPackageInfoTable.
// Every module with a start-up or shutdown step declares it in its header.
#include "System.Init.h"
#include "System.SysUtils.h"
#include "System.Encoding.h"
#include "System.Threads.h"
#include "System.Classes.Palette.h"
#include "VYR.Utils.Strings.h"
#include "VYR.Utils.Common.h"
#include "VYR.Utils.Messaging.h"
#include "VYR.Threading.h"
#include "VYR.ObjectLinks.h"
#include "VYR.Timers.h"
#include "VYR.SimpleIPC.h"
#include "Vcl.Clipbrd.h"
#include "VYR.Utils.Clipboard.h"
#include "VYR.Utils.Logger.h"
#include "VYR.Threading.Pool.h"
#include "VYR.Math.Complex.h"
#include "System.UIConsts.h"
#include "Vcl.Graphics.h"
#include "Vcl.Controls.h"
#include "Vcl.Forms.h"
#include "Vcl.Menus.h"
#include "JOV.AudioTypes.h"
#include "JOV.FileInfo.h"
#include "JOV.FileFormats.OGG.h"
#include "JOV.FileInfo.Formatter.h"
#include "JOV.SubTitles.h"
#include "JOV.FileFormats.WAV.h"
#include "JOV.FileChangeNotifier.h"
#include "WUZ.Core.h"
#include "WUZ.PredefinedValues.h"
#include "WUZ.Tags.ID3v1.h"
#include "WUZ.Tags.ID3v2.h"
#include "WUZ.Tags.APEv2.h"
#include "WUZ.Tags.VorbisComments.h"
#include "WUZ.FileFormats.AIFF.h"
#include "WUZ.FileFormats.APE.h"
#include "WUZ.FileFormats.FLAC.h"
#include "WUZ.FileFormats.M4A.h"
#include "WUZ.FileFormats.MP3.h"
#include "WUZ.FileFormats.MPC.h"
#include "WUZ.FileFormats.OFR.h"
#include "WUZ.FileFormats.OggVorbis.h"
#include "WUZ.FileFormats.OPUS.h"
#include "WUZ.FileFormats.TAK.h"
#include "WUZ.FileFormats.TTA.h"
#include "WUZ.FileFormats.WAV.h"
#include "WUZ.FileFormats.WMA.h"
#include "WUZ.FileFormats.WV.h"
#include "WUZ.Editor.Tools.h"
#include "QUVO.UI.Background.h"
#include "VYR.Graphics.h"
#include "VYR.Graphics.Ex.h"
#include "VYR.Graphics.Ex.Gdip.h"
#include "VYR.Graphics.Images.h"
#include "VYR.Graphics.SkinImage.h"
#include "VYR.Graphics.SkinImageSet.h"
#include "VYR.Graphics.FontCache.h"
#include "VYR.Utils.Shell.h"
#include "VYR.Graphics.TextLayout.h"
#include "VYR.Utils.Date.h"
#include "VYR.FileFormats.XML.Types.h"
#include "VYR.FileFormats.XML.Reader.h"
#include "VYR.FileFormats.XML.Writer.h"
#include "VYR.FileFormats.XML.h"
#include "VYR.Utils.CommandLine.h"
#include "VYR.Utils.RTTI.h"
#include "VYR.Utils.FileSystem.Watcher.h"
#include "VYR.Expressions.Math.h"
#include "VYR.Expressions.FormatString.h"
#include "VYR.Parsers.Ripper.h"
#include "VYR.SQLite3.h"
#include "VYR.Utils.Shell.FileTypeRegistrar.h"
#include "VYR.Web.h"
#include "VYR.Web.Http.h"
#include "VYR.UI.Application.h"
#include "VYR.MUI.h"
#include "VYR.UI.Resources.h"
#include "VYR.UI.Animation.h"
#include "VYR.UI.HintWindow.h"
#include "VYR.UI.AeroPeek.h"
#include "VYR.UI.Controls.Base.h"
#include "VYR.UI.Menus.h"
#include "VYR.UI.Forms.h"
#include "VYR.UI.Insight.Registry.h"
#include "VYR.UI.Controls.TabControl.h"
#include "VYR.UI.Controls.DropDown.h"
#include "VYR.UI.Controls.ComboBox.h"
#include "VYR.UI.Controls.CheckComboBox.h"
#include "VYR.UI.Controls.ImageComboBox.h"
#include "VYR.UI.Controls.DateTimeEdit.h"
#include "VYR.UI.Controls.GroupBox.h"
#include "VYR.UI.Controls.Images.h"
#include "VYR.UI.Dialogs.h"
#include "VYR.UI.Dialogs.Impl.Win32.h"
#include "VYR.UI.Dialogs.Auth.h"
#include "VYR.UI.Dialogs.FolderBrowser.h"

#include <array>
#include <utility>

namespace
{
// Each row keeps a module's two steps and its name together, so they cannot drift apart when a row
// is added or moved. The package table wants them as separate arrays, which MakeEntries and
// MakeNames cut from these rows. One index therefore means the same module in Units, UnitEntries,
// UnitNames and UnitCounters.
struct TUnitRow
{
  // Start-up step, or null when the module has none. VYR.Web.Http, for example, is null here and
  // has only a shutdown step.
  TInitProc Init;
  // Shutdown step, or null when there is nothing to undo. System.SysUtils has a start-up step and
  // null here. A row with both null still counts: it keeps its place in the name list and has its
  // own counter.
  TInitProc FInit;
  // Points to a string literal, which lives as long as the module, so the pointer can be handed
  // out without a copy. A class entry carries its module's name followed by the class, such as
  // VYR.Web.TVYRWebSettings just ahead of VYR.Web.
  const wchar_t* Name;
};

// One entry per module, in dependency order; class entries (class constructor and destructor)
// stand right before their module's entry. The last entry, for this file, is empty.
constexpr TUnitRow Units[] = {
    {&System_SysUtils_Initialization, nullptr, L"System.SysUtils"},
    {nullptr, &System_Encoding_Finalization, L"System.Encoding"},
    {nullptr, nullptr, L"System.Classes"},
    {nullptr, nullptr, L"System.Classes.Strings"},
    {nullptr, nullptr, L"System.Variants"},
    {nullptr, nullptr, L"System.TypInfo"},
    {nullptr, nullptr, L"System.Rtti"},
    {&System_UIConsts_Initialization, &System_UIConsts_Finalization, L"System.UIConsts"},
    {nullptr, nullptr, L"System.Streams"},
    {nullptr, nullptr, L"System.Classes.Filer"},
    {nullptr, nullptr, L"System.Actions"},
    {nullptr, &System_Classes_Palette_Finalization, L"System.Classes.Palette"},
    {nullptr, nullptr, L"System.Math"},
    {nullptr, nullptr, L"System.RegularExpressions"},
    {&System_Threads_Initialization, &System_Threads_Finalization, L"System.Threads"},
    {&Vcl_Graphics_Initialization, &Vcl_Graphics_Finalization, L"Vcl.Graphics"},
    {&Vcl_Controls_Initialization, &Vcl_Controls_Finalization, L"Vcl.Controls"},
    {&Vcl_Forms_Initialization, &Vcl_Forms_Finalization, L"Vcl.Forms"},
    {nullptr, nullptr, L"Vcl.StdCtrls"},
    {nullptr, nullptr, L"Vcl.ExtCtrls"},
    {nullptr, nullptr, L"Vcl.ImgList"},
    {&Vcl_Menus_Initialization, &Vcl_Menus_Finalization, L"Vcl.Menus"},
    {nullptr, nullptr, L"Vcl.Dialogs"},
    {nullptr, nullptr, L"VYR.FastCode"},
    {nullptr, nullptr, L"VYR.Hashes"},
    {nullptr, nullptr, L"VYR.Classes.Collections"},
    {nullptr, nullptr, L"VYR.Parsers"},
    {nullptr, nullptr, L"VYR.Math"},
    {nullptr, nullptr, L"VYR.Classes.ByteBuffer"},
    {nullptr, &VYR_Utils_Stream_Finalization, L"VYR.Utils.Stream"},
    {&VYR_Utils_Strings_TVYREncodings_ClassConstructor, &VYR_Utils_Strings_TVYREncodings_ClassDestructor, L"VYR.Utils.Strings.TVYREncodings"},
    {&VYR_Utils_Strings_Initialization, &VYR_Utils_Strings_Finalization, L"VYR.Utils.Strings"},
    {nullptr, nullptr, L"VYR.Threading.Sorting"},
    {nullptr, nullptr, L"VYR.Classes.StringList"},
    {nullptr, nullptr, L"VYR.FileFormats.INI"},
    {nullptr, nullptr, L"VYR.Utils.FileSystem"},
    {&VYR_Utils_Common_Initialization, &VYR_Utils_Common_Finalization, L"VYR.Utils.Common"},
    {&VYR_Utils_Messaging_Initialization, &VYR_Utils_Messaging_Finalization, L"VYR.Utils.Messaging"},
    {&VYR_Threading_Initialization, &VYR_Threading_Finalization, L"VYR.Threading"},
    {&VYR_ObjectLinks_TVYRObjectLinks_ClassConstructor, &VYR_ObjectLinks_TVYRObjectLinks_ClassDestructor, L"VYR.ObjectLinks.TVYRObjectLinks"},
    {nullptr, nullptr, L"VYR.ObjectLinks"},
    {nullptr, nullptr, L"VYR.Classes"},
    {&VYR_Timers_Initialization, &VYR_Timers_Finalization, L"VYR.Timers"},
    {nullptr, nullptr, L"VYR.Crypto"},
    {&VYR_SimpleIPC_Initialization, &VYR_SimpleIPC_Finalization, L"VYR.SimpleIPC"},
    {&VYR_Utils_Date_TVYRDateUtils_ClassConstructor, nullptr, L"VYR.Utils.Date.TVYRDateUtils"},
    {nullptr, nullptr, L"VYR.Utils.Date"},
    {nullptr, nullptr, L"VYR.Geometry"},
    {nullptr, nullptr, L"VYR.Geometry.Utils"},
    {nullptr, &Vcl_Clipbrd_Finalization, L"Vcl.Clipbrd"},
    {nullptr, nullptr, L"Vcl.Mask"},
    {&VYR_Utils_Clipboard_Initialization, &VYR_Utils_Clipboard_Finalization, L"VYR.Utils.Clipboard"},
    {&VYR_Utils_Logger_Initialization, &VYR_Utils_Logger_Finalization, L"VYR.Utils.Logger"},
    {nullptr, &VYR_Threading_Pool_Finalization, L"VYR.Threading.Pool"},
    {nullptr, nullptr, L"VYR.Utils.DPIAware"},
    {nullptr, &VYR_Graphics_FontCache_TVYRFontDataComparer_ClassDestructor, L"VYR.Graphics.FontCache.TVYRFontDataComparer"},
    {&VYR_Graphics_FontCache_TVYRFontCache_ClassConstructor, &VYR_Graphics_FontCache_TVYRFontCache_ClassDestructor, L"VYR.Graphics.FontCache.TVYRFontCache"},
    {nullptr, nullptr, L"VYR.Graphics.FontCache"},
    {nullptr, &VYR_Graphics_Ex_Gdip_Finalization, L"VYR.Graphics.Ex.Gdip"},
    {&VYR_Graphics_Images_TVYRImageFormatJPEG_ClassConstructor, nullptr, L"VYR.Graphics.Images.TVYRImageFormatJPEG"},
    {&VYR_Graphics_Images_Initialization, &VYR_Graphics_Images_Finalization, L"VYR.Graphics.Images"},
    {&VYR_Graphics_SkinImage_TVYRSkinImageRenderer_ClassConstructor, &VYR_Graphics_SkinImage_TVYRSkinImageRenderer_ClassDestructor, L"VYR.Graphics.SkinImage.TVYRSkinImageRenderer"},
    {nullptr, nullptr, L"VYR.Graphics.SkinImage"},
    {&VYR_Graphics_Ex_TVYRSoftwareImplBlendMode_ClassConstructor, &VYR_Graphics_Ex_TVYRSoftwareImplBlendMode_ClassDestructor, L"VYR.Graphics.Ex.TVYRSoftwareImplBlendMode"},
    {&VYR_Graphics_Ex_TVYRBlurFilter_ClassConstructor, &VYR_Graphics_Ex_TVYRBlurFilter_ClassDestructor, L"VYR.Graphics.Ex.TVYRBlurFilter"},
    {nullptr, nullptr, L"VYR.Graphics.Ex"},
    {nullptr, nullptr, L"VYR.Utils.Registry"},
    {nullptr, &VYR_Utils_Shell_Finalization, L"VYR.Utils.Shell"},
    {&VYR_Graphics_TextLayout_TVYRTextImporter_ClassConstructor, &VYR_Graphics_TextLayout_TVYRTextImporter_ClassDestructor, L"VYR.Graphics.TextLayout.TVYRTextImporter"},
    {nullptr, &VYR_Graphics_TextLayout_TVYRFont_ClassDestructor, L"VYR.Graphics.TextLayout.TVYRFont"},
    {nullptr, nullptr, L"VYR.Graphics.TextLayout"},
    {&VYR_Graphics_TVYRColors_ClassConstructor, nullptr, L"VYR.Graphics.TVYRColors"},
    {nullptr, &VYR_Graphics_TVYRRegionManager_ClassDestructor, L"VYR.Graphics.TVYRRegionManager"},
    {&VYR_Graphics_Initialization, &VYR_Graphics_Finalization, L"VYR.Graphics"},
    {nullptr, nullptr, L"VYR.Graphics.Palette"},
    {nullptr, nullptr, L"VYR.Graphics.SkinImageSet"},
    {nullptr, &VYR_Math_Complex_Finalization, L"VYR.Math.Complex"},
    {&VYR_Utils_RTTI_TRTTI_ClassConstructor, &VYR_Utils_RTTI_TRTTI_ClassDestructor, L"VYR.Utils.RTTI.TRTTI"},
    {nullptr, nullptr, L"VYR.Utils.RTTI"},
    {nullptr, nullptr, L"VYR.Utils.Desktop"},
    {&VYR_Utils_FileSystem_Watcher_Initialization, &VYR_Utils_FileSystem_Watcher_Finalization, L"VYR.Utils.FileSystem.Watcher"},
    {&VYR_Utils_CommandLine_TVYRCommandLineProcessor_ClassConstructor, &VYR_Utils_CommandLine_TVYRCommandLineProcessor_ClassDestructor, L"VYR.Utils.CommandLine.TVYRCommandLineProcessor"},
    {nullptr, nullptr, L"VYR.Utils.CommandLine"},
    {&VYR_FileFormats_XML_Types_TVYRXMLCharType_ClassConstructor, nullptr, L"VYR.FileFormats.XML.Types.TVYRXMLCharType"},
    {&VYR_FileFormats_XML_Types_TVYRXMLConvert_ClassConstructor, &VYR_FileFormats_XML_Types_TVYRXMLConvert_ClassDestructor, L"VYR.FileFormats.XML.Types.TVYRXMLConvert"},
    {nullptr, nullptr, L"VYR.FileFormats.XML.Types"},
    {nullptr, nullptr, L"VYR.FileFormats.XML.Reader"},
    {nullptr, nullptr, L"VYR.FileFormats.XML.Writer"},
    {nullptr, nullptr, L"VYR.FileFormats.XML"},
    {nullptr, nullptr, L"VYR.Expressions"},
    {nullptr, &VYR_Expressions_Math_Finalization, L"VYR.Expressions.Math"},
    {nullptr, nullptr, L"VYR.Expressions.FormatString"},
    {nullptr, &VYR_Parsers_Ripper_Finalization, L"VYR.Parsers.Ripper"},
    {nullptr, &VYR_SQLite3_Finalization, L"VYR.SQLite3"},
    {nullptr, nullptr, L"VYR.Utils.Shell.FileTypeRegistrar"},
    {&VYR_Web_TVYRWebSettings_ClassConstructor, &VYR_Web_TVYRWebSettings_ClassDestructor, L"VYR.Web.TVYRWebSettings"},
    {nullptr, nullptr, L"VYR.Web"},
    {nullptr, &VYR_Web_Http_Finalization, L"VYR.Web.Http"},
    {nullptr, nullptr, L"VYR.Web.Auth"},
    {&VYR_UI_Application_TVYRApplication_ClassConstructor, &VYR_UI_Application_TVYRApplication_ClassDestructor, L"VYR.UI.Application.TVYRApplication"},
    {nullptr, nullptr, L"VYR.UI.Application"},
    {&VYR_MUI_Initialization, &VYR_MUI_Finalization, L"VYR.MUI"},
    {&VYR_UI_Resources_TVYRRootResourceCollection_ClassConstructor, &VYR_UI_Resources_TVYRRootResourceCollection_ClassDestructor, L"VYR.UI.Resources.TVYRRootResourceCollection"},
    {&VYR_UI_Resources_Initialization, &VYR_UI_Resources_Finalization, L"VYR.UI.Resources"},
    {&VYR_UI_Animation_Initialization, &VYR_UI_Animation_Finalization, L"VYR.UI.Animation"},
    {&VYR_UI_HintWindow_Initialization, &VYR_UI_HintWindow_Finalization, L"VYR.UI.HintWindow"},
    {nullptr, nullptr, L"VYR.UI.DropSource"},
    {nullptr, nullptr, L"VYR.UI.Core.Impl.Win32"},
    {nullptr, nullptr, L"VYR.UI.ImageList"},
    {&VYR_UI_AeroPeek_Initialization, nullptr, L"VYR.UI.AeroPeek"},
    {nullptr, &VYR_UI_Controls_Base_TVYRMouseTracker_ClassDestructor, L"VYR.UI.Controls.Base.TVYRMouseTracker"},
    {&VYR_UI_Controls_Base_TVYRMouseWheel_ClassConstructor, nullptr, L"VYR.UI.Controls.Base.TVYRMouseWheel"},
    {&VYR_UI_Controls_Base_Initialization, &VYR_UI_Controls_Base_Finalization, L"VYR.UI.Controls.Base"},
    {nullptr, nullptr, L"VYR.UI.Controls.Base.Placement"},
    {nullptr, nullptr, L"VYR.UI.DropTarget"},
    {nullptr, nullptr, L"VYR.UI.TrayIcon"},
    {nullptr, nullptr, L"VYR.UI.Controls.Labels"},
    {nullptr, nullptr, L"VYR.UI.Controls.ScrollBar"},
    {nullptr, nullptr, L"VYR.UI.Controls.CompoundControl.SubClass"},
    {&VYR_UI_Menus_Initialization, &VYR_UI_Menus_Finalization, L"VYR.UI.Menus"},
    {nullptr, nullptr, L"VYR.UI.Controls.Buttons"},
    {nullptr, &VYR_UI_Forms_Finalization, L"VYR.UI.Forms"},
    {nullptr, nullptr, L"VYR.UI.Forms.Styled"},
    {nullptr, nullptr, L"VYR.UI.Controls.Bevel"},
    {nullptr, nullptr, L"VYR.UI.Controls.ActivityIndicator"},
    {nullptr, nullptr, L"VYR.UI.Controls.CompoundControl"},
    {nullptr, nullptr, L"VYR.UI.Controls.BindingDiagram.Types"},
    {nullptr, nullptr, L"VYR.UI.Controls.BindingDiagram.SubClass"},
    {nullptr, nullptr, L"VYR.UI.Controls.BindingDiagram"},
    {nullptr, nullptr, L"VYR.UI.Controls.BaseEditors"},
    {nullptr, nullptr, L"VYR.UI.Controls.TextEdit"},
    {nullptr, nullptr, L"VYR.UI.Controls.SearchBox"},
    {nullptr, nullptr, L"VYR.UI.Controls.TreeList.Types"},
    {nullptr, nullptr, L"VYR.UI.Controls.TreeList.Options"},
    {nullptr, nullptr, L"VYR.UI.Controls.TreeList.Style"},
    {nullptr, nullptr, L"VYR.UI.Controls.TreeList.SubClass"},
    {nullptr, nullptr, L"VYR.UI.Controls.TreeList.ViewInfo"},
    {nullptr, nullptr, L"VYR.UI.Controls.TreeList.SubClass.DragAndDrop"},
    {nullptr, nullptr, L"VYR.UI.Controls.TreeList"},
    {&VYR_UI_Insight_Registry_TVYRUIInsight_ClassConstructor, &VYR_UI_Insight_Registry_TVYRUIInsight_ClassDestructor, L"VYR.UI.Insight.Registry.TVYRUIInsight"},
    {nullptr, nullptr, L"VYR.UI.Insight.Registry"},
    {&VYR_UI_Controls_TabControl_Initialization, &VYR_UI_Controls_TabControl_Finalization, L"VYR.UI.Controls.TabControl"},
    {nullptr, nullptr, L"VYR.UI.Controls.Panel"},
    {nullptr, nullptr, L"VYR.UI.Controls.Splitter"},
    {nullptr, nullptr, L"VYR.UI.Controls.ProgressBar"},
    {nullptr, nullptr, L"VYR.UI.Controls.ColorPalette"},
    {&VYR_UI_Controls_Images_TVYRImageBox_ClassConstructor, &VYR_UI_Controls_Images_TVYRImageBox_ClassDestructor, L"VYR.UI.Controls.Images.TVYRImageBox"},
    {nullptr, nullptr, L"VYR.UI.Controls.Images"},
    {nullptr, nullptr, L"VYR.UI.Controls.Slider"},
    {&VYR_UI_Controls_GroupBox_Initialization, &VYR_UI_Controls_GroupBox_Finalization, L"VYR.UI.Controls.GroupBox"},
    {nullptr, nullptr, L"VYR.UI.Controls.Category"},
    {nullptr, nullptr, L"VYR.UI.Controls.ProgressBox"},
    {nullptr, nullptr, L"VYR.UI.Controls.HexView"},
    {nullptr, nullptr, L"VYR.UI.Controls.FormattedLabel"},
    {nullptr, nullptr, L"VYR.UI.Controls.ScrollBox"},
    {nullptr, nullptr, L"VYR.UI.Controls.Memo"},
    {nullptr, nullptr, L"VYR.UI.Controls.SpinEdit"},
    {nullptr, nullptr, L"VYR.UI.Controls.TimeEdit"},
    {nullptr, nullptr, L"VYR.UI.Controls.Calendar"},
    {nullptr, nullptr, L"VYR.UI.Controls.ShellTreeView"},
    {nullptr, nullptr, L"VYR.UI.Controls.ColorPicker"},
    {&VYR_UI_Controls_DropDown_Initialization, &VYR_UI_Controls_DropDown_Finalization, L"VYR.UI.Controls.DropDown"},
    {&VYR_UI_Controls_ComboBox_Initialization, &VYR_UI_Controls_ComboBox_Finalization, L"VYR.UI.Controls.ComboBox"},
    {&VYR_UI_Controls_CheckComboBox_Initialization, &VYR_UI_Controls_CheckComboBox_Finalization, L"VYR.UI.Controls.CheckComboBox"},
    {&VYR_UI_Controls_ImageComboBox_Initialization, &VYR_UI_Controls_ImageComboBox_Finalization, L"VYR.UI.Controls.ImageComboBox"},
    {nullptr, nullptr, L"VYR.UI.Insight"},
    {nullptr, nullptr, L"VYR.UI.Controls.DateTimeEdit"},
    {&VYR_UI_Dialogs_TVYRDialogsStrs_ClassConstructor, &VYR_UI_Dialogs_TVYRDialogsStrs_ClassDestructor, L"VYR.UI.Dialogs.TVYRDialogsStrs"},
    {&VYR_UI_Dialogs_TVYRFileDialog_ClassConstructor, &VYR_UI_Dialogs_TVYRFileDialog_ClassDestructor, L"VYR.UI.Dialogs.TVYRFileDialog"},
    {&VYR_UI_Dialogs_DateTimeEditTexts_ClassConstructor, &VYR_UI_Dialogs_DateTimeEditTexts_ClassDestructor, L"VYR.UI.Dialogs.DateTimeEditTexts"},
    {nullptr, nullptr, L"VYR.UI.Dialogs"},
    {&VYR_UI_Dialogs_Impl_Win32_Initialization, &VYR_UI_Dialogs_Impl_Win32_Finalization, L"VYR.UI.Dialogs.Impl.Win32"},
    {&VYR_UI_Dialogs_Auth_Initialization, &VYR_UI_Dialogs_Auth_Finalization, L"VYR.UI.Dialogs.Auth"},
    {&VYR_UI_Dialogs_FolderBrowser_TVYRFolderBrowser_ClassConstructor, &VYR_UI_Dialogs_FolderBrowser_TVYRFolderBrowser_ClassDestructor, L"VYR.UI.Dialogs.FolderBrowser.TVYRFolderBrowser"},
    {&VYR_UI_Dialogs_FolderBrowser_Initialization, &VYR_UI_Dialogs_FolderBrowser_Finalization, L"VYR.UI.Dialogs.FolderBrowser"},
    {nullptr, nullptr, L"VYR.UI.Dialogs.ColorPicker"},
    {nullptr, nullptr, L"VYR.UI.Dialogs.FontPicker"},
    {&JOV_AudioTypes_TJOVMimeTypes_ClassConstructor, &JOV_AudioTypes_TJOVMimeTypes_ClassDestructor, L"JOV.AudioTypes.TJOVMimeTypes"},
    {nullptr, nullptr, L"JOV.AudioTypes"},
    {&JOV_FileInfo_Initialization, nullptr, L"JOV.FileInfo"},
    {nullptr, nullptr, L"JOV.FileFormats.OGG"},
    {nullptr, nullptr, L"JOV.FileFormats.WAV"},
    {nullptr, nullptr, L"JOV.FileFormats.MP4"},
    {nullptr, nullptr, L"JOV.FileFormats.ISO"},
    {nullptr, nullptr, L"JOV.UnZip"},
    {nullptr, &JOV_FileChangeNotifier_Finalization, L"JOV.FileChangeNotifier"},
    {nullptr, nullptr, L"JOV.TimeAccounter"},
    {nullptr, nullptr, L"JOV.Images"},
    {nullptr, nullptr, L"JOV.UI.RatingStars"},
    {nullptr, &JOV_FileInfo_Formatter_TJOVFileInfoFormatStringFactory_ClassDestructor, L"JOV.FileInfo.Formatter.TJOVFileInfoFormatStringFactory"},
    {nullptr, &JOV_FileInfo_Formatter_TJOVFileInfoPreview_ClassDestructor, L"JOV.FileInfo.Formatter.TJOVFileInfoPreview"},
    {nullptr, nullptr, L"JOV.FileInfo.Formatter"},
    {nullptr, nullptr, L"JOV.FileFormats.CUE"},
    {&JOV_SubTitles_TJOVSubTitlesFormatRepository_ClassConstructor, &JOV_SubTitles_TJOVSubTitlesFormatRepository_ClassDestructor, L"JOV.SubTitles.TJOVSubTitlesFormatRepository"},
    {nullptr, nullptr, L"JOV.SubTitles"},
    {nullptr, nullptr, L"JOV.ErrorLog"},
    {nullptr, nullptr, L"JOV.RecentList"},
    {nullptr, &WUZ_Core_Finalization, L"WUZ.Core"},
    {nullptr, nullptr, L"WUZ.Utils"},
    {nullptr, nullptr, L"WUZ.Tags"},
    {&WUZ_PredefinedValues_TWUZGenres_ClassConstructor, &WUZ_PredefinedValues_TWUZGenres_ClassDestructor, L"WUZ.PredefinedValues.TWUZGenres"},
    {&WUZ_PredefinedValues_TWUZMoods_ClassConstructor, &WUZ_PredefinedValues_TWUZMoods_ClassDestructor, L"WUZ.PredefinedValues.TWUZMoods"},
    {nullptr, nullptr, L"WUZ.PredefinedValues"},
    {&WUZ_Tags_ID3v1_Initialization, nullptr, L"WUZ.Tags.ID3v1"},
    {&WUZ_Tags_ID3v2_Initialization, &WUZ_Tags_ID3v2_Finalization, L"WUZ.Tags.ID3v2"},
    {&WUZ_Tags_APEv2_Initialization, &WUZ_Tags_APEv2_Finalization, L"WUZ.Tags.APEv2"},
    {&WUZ_Tags_VorbisComments_Initialization, &WUZ_Tags_VorbisComments_Finalization, L"WUZ.Tags.VorbisComments"},
    {&WUZ_FileFormats_AIFF_Initialization, nullptr, L"WUZ.FileFormats.AIFF"},
    {nullptr, nullptr, L"WUZ.FileFormats.Common"},
    {&WUZ_FileFormats_APE_Initialization, nullptr, L"WUZ.FileFormats.APE"},
    {&WUZ_FileFormats_FLAC_Initialization, &WUZ_FileFormats_FLAC_Finalization, L"WUZ.FileFormats.FLAC"},
    {&WUZ_FileFormats_WMA_Initialization, &WUZ_FileFormats_WMA_Finalization, L"WUZ.FileFormats.WMA"},
    {&WUZ_FileFormats_M4A_Initialization, &WUZ_FileFormats_M4A_Finalization, L"WUZ.FileFormats.M4A"},
    {&WUZ_FileFormats_MP3_Initialization, nullptr, L"WUZ.FileFormats.MP3"},
    {&WUZ_FileFormats_MPC_Initialization, nullptr, L"WUZ.FileFormats.MPC"},
    {&WUZ_FileFormats_OFR_Initialization, nullptr, L"WUZ.FileFormats.OFR"},
    {&WUZ_FileFormats_OggVorbis_Initialization, nullptr, L"WUZ.FileFormats.OggVorbis"},
    {&WUZ_FileFormats_OPUS_Initialization, &WUZ_FileFormats_OPUS_Finalization, L"WUZ.FileFormats.OPUS"},
    {&WUZ_FileFormats_TAK_Initialization, nullptr, L"WUZ.FileFormats.TAK"},
    {&WUZ_FileFormats_TTA_Initialization, nullptr, L"WUZ.FileFormats.TTA"},
    {&WUZ_FileFormats_WAV_Initialization, nullptr, L"WUZ.FileFormats.WAV"},
    {&WUZ_FileFormats_WV_Initialization, nullptr, L"WUZ.FileFormats.WV"},
    {&WUZ_Editor_Tools_TWUZInlineExpressions_ClassConstructor, &WUZ_Editor_Tools_TWUZInlineExpressions_ClassDestructor, L"WUZ.Editor.Tools.TWUZInlineExpressions"},
    {nullptr, nullptr, L"WUZ.Editor.Tools"},
    {nullptr, nullptr, L"WUZ.Editor"},
    {nullptr, &QUVO_UI_Background_Finalization, L"QUVO.UI.Background"},
    {nullptr, nullptr, L"QUVO.UI.CardView"},
    {nullptr, nullptr, L"QUVO.UI.PluginList"},
    {nullptr, nullptr, L"QUVO.UI.SearchPathList"},
    {nullptr, nullptr, L"QUVO.Runtime"},
};

// Taken from the table's size, so a new row is counted without any other edit: a table of three
// rows gives 3. UnitCount - 1 is the index of the last row, the one for this file, and both
// Initialize and Finalize test that row to learn whether the library is running. A new module's
// row must therefore go before it and not after it.
constexpr int32_t UnitCount = sizeof(Units) / sizeof(Units[0]);

// The table's two arrays, split from the rows at compile time.
template <size_t... I>
constexpr std::array<TPackageUnitEntry, UnitCount> MakeEntries(std::index_sequence<I...>)
{
  // The outer braces are for std::array and the array inside it, and the innermost pair builds one
  // entry. The pack expands once per index, so indices 0 and 1 give {Units[0].Init,
  // Units[0].FInit}, {Units[1].Init, Units[1].FInit}. Null steps are carried over as they are.
  return {{{Units[I].Init, Units[I].FInit}...}};
}
template <size_t... I>
constexpr std::array<const wchar_t*, UnitCount> MakeNames(std::index_sequence<I...>)
{
  // Copies pointers only; the text stays in the literals of the rows.
  return {{Units[I].Name...}};
}
// The index sequence has to be exactly UnitCount long. A shorter one would compile and leave the
// tail of the array filled with null entries, while a longer one would not compile. Since this is
// constexpr, the array is a finished constant in the module's image and does not depend on the
// order in which globals are constructed.
constexpr std::array<TPackageUnitEntry, UnitCount> UnitEntryArray = MakeEntries(std::make_index_sequence<UnitCount>());
// Needs the same sequence length as the entry array, for the same reason: a missing index would
// leave a null name at the end of the list.
constexpr std::array<const wchar_t*, UnitCount> UnitNameArray = MakeNames(std::make_index_sequence<UnitCount>());
// Plain pointer for users that take an address and a count. The initializer and the exported
// package table both get this one pointer, so they work from the same list in the same order.
const TPackageUnitEntry* const UnitEntries = UnitEntryArray.data();
// The names, the pointers to them and this pointer itself are all const, so nobody who receives
// the table can change it through this type.
const wchar_t* const* const UnitNames = UnitNameArray.data();


// One counter per row, under the row's index. They have static storage and so are zero before any
// code of the library runs, which is what Initialize relies on when it reads the last one. They
// stand outside the initializer object so that this test can be made before that object exists.
// Being atomic, they can be read here without a lock.
std::atomic<int32_t> UnitCounters[UnitCount];
// The record of this library that RegisterModule is given by address. It must stay at that address
// from process attach to process detach, so it is a global and not a local of DllMain. Finalize
// later passes the same record to FreeResourceModule.
TLibModule Module;

// Gives the one initializer that Initialize and Finalize share. Both must work on the same object
// and the same counters, or a shutdown would not know what the start-up had done.
TPackageInitializer& Initializer()
{
  // Built on the first call and not while the library is being loaded, which keeps this work out
  // of DllMain. C++ guarantees that a local static is constructed once, even if two threads arrive
  // here together. It gets the addresses of the tables above, and UnitCount must match the length
  // of both arrays.
  static TPackageInitializer initializer(UnitEntries, UnitCount, UnitCounters);
  // Returned by reference, so callers act on the shared object and not on a copy of it.
  return initializer;
}
} // namespace

// Starts the library for the host, which must call this itself after loading, because DllMain runs
// no start-up step. The counter of the last row tells whether the library is already up. While it
// is above zero, a further call from some other thread leaves MainThreadID as it was; once it is
// back at zero, the next caller's thread becomes the main thread.
extern "C" __declspec(dllexport) void Initialize()
{
  // The thread that starts the library is its main thread.
  if (UnitCounters[UnitCount - 1] == 0)
    MainThreadID = GetCurrentThreadId();
  // Comes after MainThreadID is set, because the start-up steps run inside this call and any of
  // them that asks for the main thread must already find the right one.
  Initializer().Initialize();
}

// Counterpart of Initialize, to be called before the library is unloaded: process detach only
// takes the module off the list and runs no shutdown step. The order inside matters. The shutdown
// steps may still need localised resources, so the resource module can be let go only when they
// are through.
extern "C" __declspec(dllexport) void Finalize()
{
  // The resource module goes with the last Finalize: unloading runs under the loader lock,
  // where no library may be freed.
  struct TFreeResources
  {
    // A destructor is used so that the check comes after the call at the end of the function, and
    // also when that call is left by an exception that is caught further up.
    ~TFreeResources()
    {
      // Asked after the shutdown has run, so the answer describes the new state. If the row for
      // this file still counts as started, the library has another user and the resource module
      // stays loaded; otherwise it is freed here.
      if (!Initializer().IsStarted(UnitCount - 1))
        FreeResourceModule(&Module);
    }
  } freeResources;
  // Must remain the last statement. Anything placed below it would run after the shutdown steps,
  // but still before the resource module is freed.
  Initializer().Finalize();
}

// The exported name begins with @, which no C++ identifier can do, so the assembler label sets the
// symbol while the code uses an ordinary name. The label belongs on this first declaration, ahead
// of the definition and of any use.
extern "C" __declspec(dllexport) const TPackageInfoTable* GetPackageInfoTable() __asm__("@GetPackageInfoTable");

// Repeats neither the export nor the label, since a later declaration of the same function takes
// both from the first one. Calling this does not start the library: it only describes the modules
// and types.
extern "C" const TPackageInfoTable* GetPackageInfoTable()
{
  // Keeps the type list and the table that points into it in one object, so that both live equally
  // long. A copy of this struct would carry an Info that still points into the original's list, so
  // it must not be copied.
  struct TTable
  {
    // Owns the memory behind the type pointer in Info. Nothing may be added once Info has been
    // filled, because a growing vector can move its elements and leave that pointer dangling.
    std::vector<TClass> Types;
    // The part that callers see. It holds only counts and pointers, into Types and into the
    // constant arrays above.
    TPackageInfoTable Info;
    // Fills the list completely before Info takes its address; the other way round the address
    // could be stale after the next push_back.
    TTable()
    {
      // Read once, so the loop's limit and the count stored in Info are the same number.
      int32_t n = ModuleTypeCount();
      // Keeps the order of ModuleType's indices: type i of the module becomes element i of the
      // list. With no types the loop does not run and the table reports a count of 0.
      for (int32_t i = 0; i < n; ++i)
        Types.push_back(ModuleType(i));
      // Carries UnitCount twice, once for the start-up entries and once for the names. Both come
      // from the same rows, so an entry and its name share an index here as well.
      Info = {UnitCount, UnitEntries, {n, Types.data(), UnitCount, UnitNames}};
    }
  };
  // A static local, so the address returned below remains valid after the call and is the same for
  // each caller. Two threads calling for the first time still get one table, since C++ builds
  // local statics once.
  static const TTable table; // made on the first call
  // The caller gets a pointer into the static object: it must not free it.
  return &table.Info;
}

// Loading only records the module; nothing of the library starts here.
extern "C" BOOL WINAPI DllMain(HINSTANCE AInstance, DWORD AReason, LPVOID)
{
  // Only attach and detach of the process are handled. The thread notifications match neither
  // case, so a thread starting or ending in the host changes nothing here.
  switch (AReason)
  {
  // Runs under the loader lock, where waiting for other threads or loading libraries can deadlock.
  // That is why this branch only stores handles and registers the record, and leaves all start-up
  // steps to Initialize.
  case DLL_PROCESS_ATTACH:
    // The handle under which the library's own resources are found. Code such as the background
    // panel's picture loading passes it on, so it has to be set before any of that can run.
    HInstance = AInstance;
    IsLibrary = true;
    // The record is completed before RegisterModule makes it known, so nobody walking the module
    // list meets one without its handles.
    Module.Instance = AInstance;
    // To begin with, the resources are taken from the library itself, so both handles are the
    // same.
    Module.ResInstance = AInstance;
    RegisterModule(&Module);
    break;
  // Takes the record off the list before the library's memory disappears; a record left there
  // would point into unloaded memory.
  case DLL_PROCESS_DETACH:
    UnregisterModule(&Module);
    break;
  }
  // On process attach a FALSE would make Windows give up loading the library. For the other
  // reasons the system ignores the result.
  return TRUE;
}
