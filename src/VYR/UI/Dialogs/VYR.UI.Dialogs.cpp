#include "VYR.UI.Dialogs.h"

#include "VYR.MUI.h"
#include "VYR.UI.Application.h"
#include "VYR.Utils.DPIAware.h"
#include "VYR.Utils.FileSystem.Paths.h"
#include "VYR.Utils.Strings.h"
#include "VYR.Utils.Strings.Routines.h"
#include "Vcl.Dialogs.h"
#include "Vcl.Forms.h"
#include "VYR.FileFormats.INI.h"
#include "VYR.UI.AeroPeek.h"
#include "VYR.UI.Controls.DateTimeEdit.h"
#include "VYR.UI.Controls.ImageComboBox.h"
#include "VYR.UI.Controls.ProgressBar.h"
#include "VYR.UI.ImageList.h"

VYR_IMPLEMENT_CLASS_F(TVYRFileDialog, TComponent, &ComponentFactory<TVYRFileDialog>)

VYR_PUBLISHED_BEGIN(TVYRFileDialog)
  VYR_PROPERTY(Filter),
  VYR_PROPERTY(FilterIndex).Default(0),
  VYR_PROPERTY(MRUId),
  VYR_PROPERTY(Options).Default(TVYRFileDialogOptions{ofOverwritePrompt, ofHideReadOnly, ofEnableSizing, ofAutoExtension}),
  VYR_PROPERTY(Title),
VYR_PUBLISHED_END

VYR_IMPLEMENT_CLASS(TVYRFileDialogImpl, TVYRUnknownObject)

TVYRFileDialogImplFactory vyFileDialogCreateSystemImpl = nullptr;

namespace
{
TVYRStringList* FileDialogMRUPaths = nullptr;

std::vector<String> Split(const String& AText, Char ADelimiter)
{
  std::vector<String> result;
  size_t start = 0;
  for (;;)
  {
    const size_t end = AText.find(ADelimiter, start);
    result.push_back(AText.substr(start, end == String::npos ? String::npos : end - start));
    if (end == String::npos)
      return result;
    start = end + 1;
  }
}

// The library's options that the class library's dialog shares by name.
TOpenOptions ToOpenOptions(const TVYRFileDialogOptions& AOptions)
{
  static constexpr struct
  {
    TVYRFileDialogOption From;
    TOpenOption To;
  } map[] = {
      {ofOverwritePrompt, TOpenOption::ofOverwritePrompt},
      {ofHideReadOnly, TOpenOption::ofHideReadOnly},
      {ofAllowMultiSelect, TOpenOption::ofAllowMultiSelect},
      {ofPathMustExist, TOpenOption::ofPathMustExist},
      {ofFileMustExist, TOpenOption::ofFileMustExist},
      {ofEnableSizing, TOpenOption::ofEnableSizing},
      {ofForceShowHidden, TOpenOption::ofForceShowHidden},
  };
  TOpenOptions result;
  for (const auto& m : map)
    if (AOptions.Contains(m.From))
      result.Include(m.To);
  return result;
}
} // namespace

void VYR_UI_Dialogs_TVYRFileDialog_ClassConstructor()
{
  FileDialogMRUPaths = New<TVYRStringList>();
}

void VYR_UI_Dialogs_TVYRFileDialog_ClassDestructor()
{
  FreeAndNil(FileDialogMRUPaths);
}

std::vector<std::pair<String, String>> vyFileDialogFilterPairs(const String& AFilter)
{
  std::vector<std::pair<String, String>> result;
  if (AFilter.empty())
    return result;
  const std::vector<String> parts = Split(AFilter, L'|');
  for (size_t i = 0; i + 1 < parts.size(); i += 2)
    result.emplace_back(parts[i], parts[i + 1]);
  return result;
}

// ---------------------------------------------------------------------------------------------
// TVYRFileDialog

TVYRFileDialog::TVYRFileDialog(TComponent* AOwner) : TComponent(AOwner), FFiles(New<TVYRStringList>()) {}

TVYRFileDialog::~TVYRFileDialog()
{
  FreeAndNil(FFiles);
}

TVYRStringList* TVYRFileDialog::MRUPaths()
{
  return FileDialogMRUPaths;
}

TVYRFileDialogImpl* TVYRFileDialog::CreateImpl(bool ASave, HWND AOwnerWindow)
{
  if (vyFileDialogCreateSystemImpl)
    return vyFileDialogCreateSystemImpl(AOwnerWindow, this, ASave);
  return New<TVYRFileDialogImpl>(AOwnerWindow, this, ASave);
}

String TVYRFileDialog::GetActualInitialDir() const
{
  if (!FInitialDir.empty())
    return FInitialDir;
  if (!FMRUId.empty() && FileDialogMRUPaths)
    return FileDialogMRUPaths->GetValueFromName(FMRUId);
  return String();
}

String TVYRFileDialog::AutoExtension(const String& AFileName) const
{
  const std::vector<String> parts = Split(FFilter, L'|');
  const int32_t f = FFilterIndex;
  if (FFilter.empty() || f <= 0 || 2 * f - 1 >= static_cast<int32_t>(parts.size()))
    return AFileName;
  const String chosen = vyTrim(Split(parts[2 * f - 1], L';').front());
  if (chosen.empty() || chosen == L"*.*")
    return AFileName;
  const String extension = chosen.substr(1);
  // Whether the name already has an extension of any pair: then it is replaced, not doubled.
  const String current = vyExtractFileExt(AFileName);
  bool listed = false;
  if (!current.empty())
    for (const auto& pair : vyFileDialogFilterPairs(FFilter))
      for (const String& pattern : Split(pair.second, L';'))
        if (vySameText(vyTrim(pattern), L"*" + current))
          listed = true;
  if (listed)
    return vyChangeFileExt(AFileName, extension);
  return AFileName + extension;
}

bool TVYRFileDialog::Execute(bool ASave, HWND AOwnerWindow)
{
  const String currentDir = vyGetCurrentDir();
  Application->ModalStarted();
  TVYRFileDialogImpl* impl = nullptr;
  TLeaveGuard finish([&] {
    FreeAndNil(impl);
    Application->ModalFinished();
    vySetCurrentDir(currentDir);
  });
  impl = CreateImpl(ASave, AOwnerWindow);
  FFiles->Clear();
  const bool result = impl->Execute();
  if (result)
  {
    FFileName = FFiles->Count() > 0 ? FFiles->GetString(0) : String();
    if (ASave && FOptions.Contains(ofAutoExtension))
      FFileName = AutoExtension(FFileName);
    if (!FMRUId.empty() && FileDialogMRUPaths)
      FileDialogMRUPaths->SetValueFromName(FMRUId, vyExtractFilePath(FFileName));
  }
  return result;
}

// ---------------------------------------------------------------------------------------------
// TVYRFileDialogImpl

TVYRFileDialogImpl::TVYRFileDialogImpl(HWND AOwnerWindow, TVYRFileDialog* ADialog, bool ASave)
    : FDialog(ADialog), FSave(ASave), FOwnerWindow(AOwnerWindow ? AOwnerWindow : TVYRApplication::GetHandle())
{
  if (ASave)
    PopulateDefaultExts();
}

void TVYRFileDialogImpl::PopulateDefaultExts()
{
  String result;
  for (const auto& pair : vyFileDialogFilterPairs(FDialog->Filter()))
  {
    String list = pair.second;
    for (size_t at = list.find(L"*."); at != String::npos; at = list.find(L"*.", at))
      list.erase(at, 2);
    if (!result.empty() && result.back() != L';')
      result += L';';
    result += list;
  }
  while (!result.empty() && result.back() == L';')
    result.pop_back();
  FDefaultExts = result;
}

bool TVYRFileDialogImpl::Execute()
{
  TFreeGuard<TOpenDialog> dialog(FSave ? New<TSaveDialog>(nullptr) : New<TOpenDialog>(nullptr));
  dialog->SetFilter(FDialog->Filter());
  dialog->SetFilterIndex(FDialog->FilterIndex());
  dialog->SetFileName(FDialog->FileName());
  dialog->SetInitialDir(FDialog->GetActualInitialDir());
  dialog->SetTitle(FDialog->Title());
  dialog->SetOptions(ToOpenOptions(FDialog->Options()));
  if (!dialog->Execute(FOwnerWindow))
    return false;
  for (int32_t i = 0; i < dialog->Files()->Count(); ++i)
    FDialog->Files()->Add(dialog->Files()->Strings(i));
  FDialog->SetFilterIndex(dialog->FilterIndex());
  return true;
}

// ---------------------------------------------------------------------------------------------
// TVYRDialogsStrs

VYR_IMPLEMENT_CLASS(TVYRCustomDialog, TVYRForm)
VYR_IMPLEMENT_CLASS(TVYRCustomInputDialog, TVYRCustomDialog)
VYR_IMPLEMENT_CLASS(TVYRCustomInputQueryDialog, TVYRCustomInputDialog)
VYR_IMPLEMENT_CLASS(TVYRInputQueryDialog, TVYRCustomInputQueryDialog)
VYR_IMPLEMENT_CLASS(TVYRSelectQueryDialog, TVYRCustomInputQueryDialog)
VYR_IMPLEMENT_CLASS(TVYRMemoQueryDialog, TVYRCustomInputDialog)
VYR_IMPLEMENT_CLASS(TVYRMessageDialog, TVYRCustomInputDialog)

TVYRDialogIconLoader vyDialogIconLoader = nullptr;

namespace
{
struct TDialogTexts
{
  String ButtonApply;
  String FolderBrowserCaption;
  String FolderBrowserNewFolder;
  String FolderBrowserRecursive;
  String MsgDlgButtons[12];
  String MsgDlgCaptions[5];
};

TDialogTexts* DialogTexts = nullptr;

constexpr const wchar_t* DefaultMsgDlgButtons[12] = {L"&Yes", L"&No", L"OK", L"Cancel", L"&Abort", L"&Retry",
    L"&Ignore", L"&All", L"N&o to All", L"Yes to &All", L"&Help", L"&Close"};
constexpr const wchar_t* DefaultMsgDlgCaptions[5] = {L"Warning", L"Error", L"Information", L"Confirm", L""};
constexpr const wchar_t* DefaultSizeSuffixes[4] = {L"B", L"KB", L"MB", L"GB"};

void FillDefaults(TDialogTexts& ATexts)
{
  ATexts.ButtonApply = L"Apply";
  ATexts.FolderBrowserCaption = L"Browse Folder";
  ATexts.FolderBrowserNewFolder = L"New folder";
  ATexts.FolderBrowserRecursive = L"Include sub-folders";
  for (int32_t i = 0; i < 12; ++i)
    ATexts.MsgDlgButtons[i] = DefaultMsgDlgButtons[i];
  for (int32_t i = 0; i < 5; ++i)
    ATexts.MsgDlgCaptions[i] = DefaultMsgDlgCaptions[i];
}

// Made with the defaults by whoever asks first (a control of a lower module may ask before the
// class constructor ran), so no caption is ever empty; freed by the class destructor.
TDialogTexts& Texts()
{
  if (!DialogTexts)
  {
    DialogTexts = new TDialogTexts;
    FillDefaults(*DialogTexts);
  }
  return *DialogTexts;
}

String TextOf(String TDialogTexts::*AField)
{
  return Texts().*AField;
}

// Part AIndex of the "|"-separated text, else the default.
String PartOr(const String& AText, int32_t AIndex, const String& ADefault)
{
  String part = LangExtractPart(AText, AIndex);
  return part.empty() ? ADefault : part;
}
} // namespace

void VYR_UI_Dialogs_TVYRDialogsStrs_ClassConstructor()
{
  TVYRDialogsStrs::ResetLocalization();
}

void VYR_UI_Dialogs_TVYRDialogsStrs_ClassDestructor()
{
  delete DialogTexts;
  DialogTexts = nullptr;
}

void TVYRDialogsStrs::ResetLocalization()
{
  FillDefaults(Texts());
  vyLangSizeSuffixB = DefaultSizeSuffixes[0];
  vyLangSizeSuffixKB = DefaultSizeSuffixes[1];
  vyLangSizeSuffixMB = DefaultSizeSuffixes[2];
  vyLangSizeSuffixGB = DefaultSizeSuffixes[3];
}

void TVYRDialogsStrs::ApplyLocalization()
{
  ResetLocalization();
  const String section = L"CommonDialogs";
  TDialogTexts& texts = Texts();
  texts.FolderBrowserCaption = LangGet(section, L"L1", texts.FolderBrowserCaption);
  texts.FolderBrowserRecursive = LangGet(section, L"L2", texts.FolderBrowserRecursive);
  texts.FolderBrowserNewFolder = LangGet(section, L"B3", texts.FolderBrowserNewFolder);
  texts.ButtonApply = LangGet(section, L"B4", texts.ButtonApply);
  const String buttons = LangGet(section, L"BS", String());
  for (int32_t i = 0; i < 12; ++i)
    texts.MsgDlgButtons[i] = PartOr(buttons, i, texts.MsgDlgButtons[i]);
  const String captions = LangGet(section, L"MsgBoxCaptions", String());
  for (int32_t i = 0; i < 5; ++i)
    texts.MsgDlgCaptions[i] = PartOr(captions, i, texts.MsgDlgCaptions[i]);
  const String sizes = LangGet(section, L"SizePrefixes", String());
  vyLangSizeSuffixB = PartOr(sizes, 0, vyLangSizeSuffixB);
  vyLangSizeSuffixKB = PartOr(sizes, 1, vyLangSizeSuffixKB);
  vyLangSizeSuffixMB = PartOr(sizes, 2, vyLangSizeSuffixMB);
  vyLangSizeSuffixGB = PartOr(sizes, 3, vyLangSizeSuffixGB);
}

String TVYRDialogsStrs::ButtonApply() { return TextOf(&TDialogTexts::ButtonApply); }
void TVYRDialogsStrs::SetButtonApply(const String& AValue) { Texts().ButtonApply = AValue; }
String TVYRDialogsStrs::FolderBrowserCaption() { return TextOf(&TDialogTexts::FolderBrowserCaption); }
void TVYRDialogsStrs::SetFolderBrowserCaption(const String& AValue) { Texts().FolderBrowserCaption = AValue; }
String TVYRDialogsStrs::FolderBrowserNewFolder() { return TextOf(&TDialogTexts::FolderBrowserNewFolder); }
void TVYRDialogsStrs::SetFolderBrowserNewFolder(const String& AValue) { Texts().FolderBrowserNewFolder = AValue; }
String TVYRDialogsStrs::FolderBrowserRecursive() { return TextOf(&TDialogTexts::FolderBrowserRecursive); }
void TVYRDialogsStrs::SetFolderBrowserRecursive(const String& AValue) { Texts().FolderBrowserRecursive = AValue; }

String TVYRDialogsStrs::MsgDlgButtons(TMsgDlgBtn AButton)
{
  return Texts().MsgDlgButtons[AButton];
}

void TVYRDialogsStrs::SetMsgDlgButtons(TMsgDlgBtn AButton, const String& AValue)
{
  Texts().MsgDlgButtons[AButton] = AValue;
}

String TVYRDialogsStrs::MsgDlgCaptions(TMsgDlgType AType)
{
  return Texts().MsgDlgCaptions[AType];
}

void TVYRDialogsStrs::SetMsgDlgCaptions(TMsgDlgType AType, const String& AValue)
{
  Texts().MsgDlgCaptions[AType] = AValue;
}

// ---------------------------------------------------------------------------------------------
// TVYRCustomDialog

namespace
{
// A control's own automatic size, reached through the class library's protected hook.
struct TAutoSizeAccess : TControl
{
  static constexpr auto Hook = &TAutoSizeAccess::CanAutoSize;
};

// The height the control takes at the width: its automatic one when it sizes itself.
int32_t HeightForWidth(TControl* AControl, int32_t AWidth)
{
  int32_t width = AWidth;
  int32_t height = AControl->Height();
  if (AControl->AutoSize() && (AControl->*TAutoSizeAccess::Hook)(width, height))
    return height;
  return AControl->Height();
}

// Places the control on the top strip of the rectangle and moves the top below it by the gap.
void PlaceOnTop(TControl* AControl, TRect& ARect, int32_t AGap)
{
  const int32_t height = HeightForWidth(AControl, ARect.Width());
  AControl->SetBounds(ARect.Left, ARect.Top, ARect.Width(), height);
  ARect.Top = AControl->Top() + AControl->Height() + AGap;
}
} // namespace

void TVYRCustomDialog::AfterConstruction()
{
  TVYRForm::AfterConstruction();
  SetPosition(poOwnerFormCenter);
  InitPopupMode(dynamic_cast<TWinControl*>(Owner()));
}

bool TVYRCustomDialog::DialogChar(TMessage& AMessage)
{
  if (TWinControl* active = ActiveControl())
    if (active->Perform(CM_DIALOGKEY, AMessage.WParam, AMessage.LParam) != 0)
      return true;
  switch (AMessage.WParam)
  {
  case VK_RETURN:
    if (CanApply())
    {
      DoApply(nullptr);
      SetModalResult(mrOk);
    }
    return true;
  case VK_ESCAPE:
    SetModalResult(mrCancel);
    return true;
  default:
    return TVYRForm::DialogChar(AMessage);
  }
}

// ---------------------------------------------------------------------------------------------
// TVYRCustomInputDialog

void TVYRCustomInputDialog::AfterConstruction()
{
  TVYRCustomDialog::AfterConstruction();
  FConstructed = true;
}

void TVYRCustomInputDialog::AfterFormCreate()
{
  TVYRCustomDialog::AfterFormCreate();
  Padding()->SetAll(7);
  SetBorderStyle(bsDialog);
  SetDoubleBuffered(true);
  SetClientWidth(dpiApply(335, CurrentPPI()));
}

void TVYRCustomInputDialog::CreateControls()
{
  const auto make = [this](const String& ACaption) {
    auto* button = New<TVYRButton>(this);
    button->SetAlign(alCustom);
    button->SetAnchors(TAnchors{akLeft, akTop});
    button->SetCaption(ACaption);
    button->SetParent(this);
    return button;
  };
  FButtonOK = make(TVYRDialogsStrs::MsgDlgButtons(mbOK));
  FButtonOK->SetDefault(true);
  FButtonOK->SetModalResult(mrOk);
  FButtonOK->OnClick = [this](TObject* ASender) { DoApply(ASender); };
  FButtonCancel = make(TVYRDialogsStrs::MsgDlgButtons(mbCancel));
  FButtonCancel->SetModalResult(mrCancel);
  FButtonCancel->OnClick = [this](TObject* ASender) { CancelOnce(ASender); };
  FButtonApply = make(TVYRDialogsStrs::ButtonApply());
  FButtonApply->OnClick = [this](TObject* ASender) { DoApply(ASender); };
  FButtonApply->SetVisible(false);
  UpdateButtons();
}

void TVYRCustomInputDialog::DoApply(TObject* ASender)
{
  TVYRCustomDialog::DoApply(ASender);
  SetHasChanges(false);
}

void TVYRCustomInputDialog::CancelOnce(TObject* ASender)
{
  if (FCancelDone)
    return;
  FCancelDone = true;
  DoCancel(ASender);
}

void TVYRCustomInputDialog::SetHasChanges(bool AValue)
{
  if (AValue == FHasChanges)
    return;
  FHasChanges = AValue;
  UpdateButtons();
}

void TVYRCustomInputDialog::UpdateButtons()
{
  const bool canApply = CanApply();
  if (FButtonApply)
    FButtonApply->SetEnabled(canApply && FHasChanges);
  if (FButtonOK)
    FButtonOK->SetEnabled(canApply);
  if (FButtonCancel)
    FButtonCancel->SetEnabled(true);
}

TRect TVYRCustomInputDialog::PaddedClientRect()
{
  TRect r = ClientRect();
  const TRect padding = Padding()->GetScaledMargins(CurrentPPI());
  r.Left += padding.Left;
  r.Top += padding.Top;
  r.Right -= padding.Right;
  r.Bottom -= padding.Bottom;
  return r;
}

void TVYRCustomInputDialog::LayoutPass(const TRect& AContent)
{
  if (FPlacing)
    return;
  FPlacing = true;
  TLeaveGuard placed([this] { FPlacing = false; });
  FContentRect = AContent;
  TRect r = AContent;
  PlaceControls(r);
}

void TVYRCustomInputDialog::PlaceControls(TRect& ARect)
{
  const int32_t dpi = CurrentPPI();
  const int32_t width = dpiApply(96, dpi);
  const int32_t height = dpiApply(25, dpi);
  const int32_t step = width + dpiApply(6, dpi);
  TRect slot(ARect.Right - width, ARect.Top, ARect.Right, ARect.Top + height);
  for (TVYRButton* button : {FButtonApply, FButtonCancel})
    if (button && button->Visible())
    {
      button->SetBoundsRect(slot);
      slot.Left -= step;
      slot.Right -= step;
    }
  if (FButtonOK)
    FButtonOK->SetBoundsRect(slot);
  ARect.Bottom = slot.Bottom;
}

void TVYRCustomInputDialog::PlaceAndFit()
{
  if (FPlacing)
    return;
  const TRect content = PaddedClientRect();
  FPlacing = true;
  TRect r = content;
  {
    TLeaveGuard placed([this] { FPlacing = false; });
    FContentRect = content;
    PlaceControls(r);
    const TRect padding = Padding()->GetScaledMargins(CurrentPPI());
    SetClientHeight(r.Bottom + padding.Bottom);
    SetClientWidth(r.Right + padding.Right);
  }
  // The fitted size is this pass's, so the resize it caused does not place again.
  FContentRect = PaddedClientRect();
  UpdateButtons();
}

void TVYRCustomInputDialog::DoShow()
{
  FCancelDone = false;
  TVYRCustomDialog::DoShow();
  PlaceAndFit();
}

void TVYRCustomInputDialog::Resize()
{
  TVYRCustomDialog::Resize();
  if (FPlacing || !FConstructed)
    return;
  const TRect content = PaddedClientRect();
  if (content != FContentRect)
    LayoutPass(content);
}

void TVYRCustomInputDialog::AlignControls(TControl* AControl, TRect& ARect)
{
  TVYRCustomDialog::AlignControls(AControl, ARect);
  if (FConstructed && !FPlacing)
    LayoutPass(PaddedClientRect());
}

void TVYRCustomInputDialog::DpiChanged()
{
  TVYRCustomDialog::DpiChanged();
  FContentRect = TRect();
  Resize();
}

void TVYRCustomInputDialog::DoClose(TCloseAction& AAction)
{
  // Escape and the close box end with Cancel too: whatever was previewed is put back.
  if (ModalResult() == mrCancel)
    CancelOnce(this);
  TVYRCustomDialog::DoClose(AAction);
}

// ---------------------------------------------------------------------------------------------
// TVYRCustomInputQueryDialog

void TVYRCustomInputQueryDialog::Initialize(int32_t ACount)
{
  FLabels.clear();
  FEditors.clear();
  CreateEditors(ACount);
  CreateControls();
  if (!FEditors.empty())
    SetActiveControl(FEditors.front());
}

void TVYRCustomInputQueryDialog::CreateEditors(int32_t ACount)
{
  for (int32_t i = 0; i < ACount; ++i)
  {
    auto* label = New<TVYRLabel>(this);
    label->SetAlign(alCustom);
    label->SetAutoSize(true);
    label->Style()->SetWordWrap(true);
    label->SetParent(this);
    FLabels.push_back(label);
    auto* editor = dynamic_cast<TWinControl*>(CreateComponent(GetEditClass(), this));
    if (!editor)
      RaiseInvalidCast();
    editor->SetAlign(alCustom);
    editor->SetTag(i);
    editor->SetParent(this);
    FEditors.push_back(editor);
    InitializeEdit(editor);
  }
}

void TVYRCustomInputQueryDialog::PlaceEditors(TRect& ARect)
{
  const int32_t dpi = CurrentPPI();
  for (size_t i = 0; i < FEditors.size(); ++i)
  {
    PlaceOnTop(FLabels[i], ARect, dpiApply(2, dpi));
    PlaceOnTop(FEditors[i], ARect, dpiApply(5, dpi));
  }
  if (!FEditors.empty())
    ARect.Top += dpiApply(10, dpi) - dpiApply(5, dpi);
}

void TVYRCustomInputQueryDialog::PlaceControls(TRect& ARect)
{
  PlaceEditors(ARect);
  TVYRCustomInputDialog::PlaceControls(ARect);
}

// ---------------------------------------------------------------------------------------------
// TVYRInputQueryDialog

namespace
{
TVYREditInputMask MaskOf(const Variant& AValue)
{
  switch (AValue.VarType() & varTypeMask)
  {
  case varSingle:
  case varDouble:
  case varCurrency:
    return eimFloat;
  case varSmallint:
  case varInteger:
  case varShortInt:
  case varByte:
  case varWord:
  case varLongWord:
  case varInt64:
  case varUInt64:
    return eimInteger;
  default:
    return eimText;
  }
}
} // namespace

bool TVYRInputQueryDialog::Execute(const String& ACaption, const String& APrompt, String& AText, TComponent* AOwner,
    const TVYRInputQueryValidateEvent& AValidate)
{
  std::vector<Variant> values{Variant(AText)};
  if (!Execute(ACaption, std::vector<String>{APrompt}, values, AOwner, AValidate))
    return false;
  AText = values.front().AsString();
  return true;
}

bool TVYRInputQueryDialog::Execute(const String& ACaption, const String& APrompt, Variant& AValue, TComponent* AOwner,
    const TVYRInputQueryValidateEvent& AValidate)
{
  std::vector<Variant> values{AValue};
  if (!Execute(ACaption, std::vector<String>{APrompt}, values, AOwner, AValidate))
    return false;
  AValue = values.front();
  return true;
}

bool TVYRInputQueryDialog::Execute(const String& ACaption, const std::vector<String>& APrompts,
    std::vector<Variant>& AValues, TComponent* AOwner, const TVYRInputQueryValidateEvent& AValidate)
{
  if (APrompts.size() != AValues.size())
    throw EInvalidArgument(StaticClassName());
  TFreeGuard<TVYRInputQueryDialog> dialog(New<TVYRInputQueryDialog>(AOwner, 0));
  dialog->SetCaption(ACaption);
  dialog->SetValidate(AValidate);
  dialog->SetFields(APrompts, AValues);
  if (dialog->ShowModal() != mrOk)
    return false;
  for (size_t i = 0; i < AValues.size(); ++i)
    AValues[i] = dialog->Edits(static_cast<int32_t>(i))->Value();
  return true;
}

void TVYRInputQueryDialog::SetFields(const std::vector<String>& APrompts, const std::vector<Variant>& AValues)
{
  if (APrompts.size() != AValues.size())
    throw EInvalidArgument(StaticClassName());
  Initialize(static_cast<int32_t>(APrompts.size()));
  for (size_t i = 0; i < APrompts.size(); ++i)
  {
    Labels(static_cast<int32_t>(i))->SetCaption(APrompts[i]);
    TVYREdit* edit = Edits(static_cast<int32_t>(i));
    edit->SetInputMask(MaskOf(AValues[i]));
    edit->SetText(AValues[i].AsString());
    edit->SelectAll();
  }
  // Setting the texts marked nothing the user changed.
  SetHasChanges(false);
  UpdateButtons();
}

bool TVYRInputQueryDialog::CanApply()
{
  if (!FValidate)
    return true;
  for (int32_t i = 0; i < FieldCount(); ++i)
  {
    bool valid = true;
    FValidate(this, i, Edits(i)->Text(), valid);
    if (!valid)
      return false;
  }
  return true;
}

TClass TVYRInputQueryDialog::GetEditClass()
{
  return TVYREdit::StaticClass();
}

void TVYRInputQueryDialog::InitializeEdit(TWinControl* AEditor)
{
  static_cast<TVYREdit*>(AEditor)->OnChange = [this](TObject* ASender) { EditChanged(ASender); };
}

void TVYRInputQueryDialog::EditChanged(TObject* ASender)
{
  DoModified(ASender);
  UpdateButtons();
}

// ---------------------------------------------------------------------------------------------
// TVYRSelectQueryDialog

bool TVYRSelectQueryDialog::Execute(const String& ACaption, const String& APrompt, TVYRStringList* AList,
    int32_t& AIndex, TComponent* AOwner)
{
  TFreeGuard<TVYRSelectQueryDialog> dialog(New<TVYRSelectQueryDialog>(AOwner, 0));
  dialog->SetCaption(ACaption);
  dialog->SetList(APrompt, AList, AIndex);
  if (dialog->ShowModal() != mrOk)
    return false;
  AIndex = dialog->ComboBox()->ItemIndex();
  return true;
}

void TVYRSelectQueryDialog::SetList(const String& APrompt, TVYRStringList* AList, int32_t AIndex)
{
  Initialize(1);
  Labels(0)->SetCaption(APrompt);
  TVYRComboBox* combo = ComboBox();
  const int32_t count = AList ? AList->Count() : 0;
  {
    TUpdateGuard<TStrings> update(combo->Items());
    combo->Items()->Clear();
    for (int32_t i = 0; i < count; ++i)
      combo->Items()->Add(AList->GetString(i));
  }
  combo->SetItemIndex(AIndex);
  combo->SetEnabled(count > 0);
  UpdateButtons();
}

bool TVYRSelectQueryDialog::CanApply()
{
  return FieldCount() > 0 && ComboBox()->ItemIndex() >= 0;
}

TClass TVYRSelectQueryDialog::GetEditClass()
{
  return TVYRComboBox::StaticClass();
}

void TVYRSelectQueryDialog::InitializeEdit(TWinControl* AEditor)
{
  auto* combo = static_cast<TVYRComboBox*>(AEditor);
  combo->SetMode(cbmList);
  combo->OnSelect = [this](TObject*) { UpdateButtons(); };
}

// ---------------------------------------------------------------------------------------------
// TVYRMemoQueryDialog

namespace
{
// The size the user last left the dialog at, at 96 DPI, for the life of the process.
int32_t MemoDialogWidth = 0;
int32_t MemoDialogHeight = 0;
bool MemoDialogSizeAssigned = false;
} // namespace

TVYRMemoQueryDialog::TVYRMemoQueryDialog(HWND AOwnerWindow) : TVYRCustomInputDialog(AOwnerWindow, true) {}

void TVYRMemoQueryDialog::AfterFormCreate()
{
  TVYRCustomInputDialog::AfterFormCreate();
  SetBorderStyle(bsSizeable);
  SetBorderIcons(TBorderIcons{biSystemMenu});
  Constraints()->SetMinWidth(320);
  Constraints()->SetMinHeight(240);
  SetDoubleBuffered(true);
  const int32_t dpi = CurrentPPI();
  if (MemoDialogSizeAssigned)
  {
    SetClientHeight(dpiApply(MemoDialogHeight, dpi));
    SetClientWidth(dpiApply(MemoDialogWidth, dpi));
  }
  else
  {
    SetClientHeight(dpiApply(230, dpi));
    SetClientWidth(dpiApply(360, dpi));
  }
  CreateControls();
}

void TVYRMemoQueryDialog::CreateControls()
{
  FMemo = New<TVYRMemo>(this);
  FMemo->SetAlign(alCustom);
  FMemo->SetScrollBars(TScrollStyle::ssBoth);
  FMemo->SetParent(this);
  FMemo->InnerMemo()->OnKeyDown = [this](TObject* ASender, uint16_t& AKey, TShiftState AShift) {
    MemoKeyDown(ASender, AKey, AShift);
  };
  TVYRCustomInputDialog::CreateControls();
  SetActiveControl(FMemo);
}

void TVYRMemoQueryDialog::PlaceControls(TRect& ARect)
{
  // The memo leaves exactly the button row and its gap below it, so fitting the form on
  // showing keeps the size the dialog was given (a remembered size comes back unchanged).
  const int32_t dpi = CurrentPPI();
  if (FMemo)
  {
    TRect memo = ARect;
    memo.Bottom -= dpiApply(25, dpi) + dpiApply(10, dpi);
    FMemo->SetBoundsRect(memo);
    ARect.Top = memo.Bottom + dpiApply(10, dpi);
  }
  TVYRCustomInputDialog::PlaceControls(ARect);
}

void TVYRMemoQueryDialog::MemoKeyDown(TObject*, uint16_t& AKey, TShiftState AShift)
{
  // The memo wants every key, so the dialog's own Enter and Escape never reach the form.
  if (AKey == VK_RETURN && AShift == TShiftState{ssCtrl})
  {
    AKey = 0;
    SetModalResult(mrOk);
  }
  else if (AKey == VK_ESCAPE && AShift == TShiftState{})
  {
    AKey = 0;
    SetModalResult(mrCancel);
  }
}

void TVYRMemoQueryDialog::StoreDialogSize()
{
  const int32_t dpi = CurrentPPI();
  MemoDialogWidth = dpiRevert(ClientWidth(), dpi);
  MemoDialogHeight = dpiRevert(ClientHeight(), dpi);
  MemoDialogSizeAssigned = true;
}

TSize TVYRMemoQueryDialog::DialogSize()
{
  return TSize(MemoDialogWidth, MemoDialogHeight);
}

bool TVYRMemoQueryDialog::DialogSizeAssigned()
{
  return MemoDialogSizeAssigned;
}

void TVYRMemoQueryDialog::ResetDialogSize()
{
  MemoDialogWidth = 0;
  MemoDialogHeight = 0;
  MemoDialogSizeAssigned = false;
}

bool TVYRMemoQueryDialog::Execute(const String& ACaption, String& AText, TPopupMenu* APopupMenu, HWND AOwnerWindow)
{
  TFreeGuard<TVYRMemoQueryDialog> dialog(New<TVYRMemoQueryDialog>(AOwnerWindow));
  dialog->SetCaption(ACaption);
  dialog->Memo()->SetText(AText);
  dialog->Memo()->SetPopupMenu(APopupMenu);
  const bool result = dialog->ShowModal() == mrOk;
  dialog->StoreDialogSize();
  if (result)
    AText = dialog->Memo()->Text();
  return result;
}

bool TVYRMemoQueryDialog::Execute(const String& ACaption, TStrings* AStrings, TPopupMenu* APopupMenu, HWND AOwnerWindow)
{
  String text = AStrings->Text();
  if (!Execute(ACaption, text, APopupMenu, AOwnerWindow))
    return false;
  AStrings->SetText(text);
  return true;
}

// ---------------------------------------------------------------------------------------------
// TVYRMessageDialog

namespace
{
struct TMessageButtonSet
{
  int32_t Count;
  TMsgDlgBtn Buttons[3];
  int32_t Results[3];
};

// By the low four bits of the flags; any other value gives the OK set.
TMessageButtonSet ButtonSetOfFlags(uint32_t AFlags)
{
  switch (AFlags & 0xF)
  {
  case MB_OKCANCEL:
    return {2, {mbOK, mbCancel}, {IDOK, IDCANCEL}};
  case MB_ABORTRETRYIGNORE:
    return {3, {mbAbort, mbRetry, mbIgnore}, {IDABORT, IDRETRY, IDIGNORE}};
  case MB_YESNOCANCEL:
    return {3, {mbYes, mbNo, mbCancel}, {IDYES, IDNO, IDCANCEL}};
  case MB_YESNO:
    return {2, {mbYes, mbNo}, {IDYES, IDNO}};
  case MB_RETRYCANCEL:
    return {2, {mbRetry, mbCancel}, {IDRETRY, IDCANCEL}};
  default:
    return {1, {mbOK}, {IDOK}};
  }
}

constexpr uint32_t MessageBeepTypes[5] = {MB_ICONWARNING, MB_ICONERROR, MB_ICONINFORMATION, MB_ICONQUESTION, 0};
} // namespace

TVYRMessageDialog::~TVYRMessageDialog()
{
  if (FIcon)
    FIcon->Free();
}

TMsgDlgType TVYRMessageDialog::KindOfFlags(uint32_t AFlags)
{
  if (AFlags & 0x40)
    return mtInformation;
  if ((AFlags & 0x30) == 0x30)
    return mtWarning;
  if (AFlags & 0x20)
    return mtConfirmation;
  if (AFlags & 0x10)
    return mtError;
  return mtCustom;
}

void TVYRMessageDialog::AfterFormCreate()
{
  TVYRCustomInputDialog::AfterFormCreate();
  SetClientWidth(dpiApply(400, CurrentPPI()));
  CreateControls();
}

void TVYRMessageDialog::CreateControls()
{
  TVYRCustomInputDialog::CreateControls();
  // The answer buttons only end the dialog with their result.
  for (TVYRButton* button : {ButtonOK(), ButtonCancel(), ButtonApply()})
    button->OnClick = nullptr;
  FMessageLabel = New<TVYRLabel>(this);
  FMessageLabel->SetAlign(alCustom);
  FMessageLabel->SetAnchors(TAnchors{akLeft, akTop});
  FMessageLabel->SetAutoSize(true);
  FMessageLabel->Style()->SetWordWrap(true);
  FMessageLabel->SetParent(this);
}

void TVYRMessageDialog::Initialize(uint32_t AFlags)
{
  // Keeps the third button (the input dialog's Apply button) enabled.
  SetHasChanges(true);
  FKind = KindOfFlags(AFlags);
  const TMessageButtonSet set = ButtonSetOfFlags(AFlags);
  if (set.Count > 3)
    throw EInvalidArgument(L"MsgDlg: button limit has been exceed");
  const int32_t defaultIndex = (AFlags & MB_DEFMASK) == MB_DEFBUTTON2 ? 1 : (AFlags & MB_DEFMASK) == MB_DEFBUTTON3 ? 2 : 0;
  TVYRButton* buttons[3] = {ButtonOK(), ButtonCancel(), ButtonApply()};
  for (int32_t i = 0; i < 3; ++i)
  {
    TVYRButton* button = buttons[i];
    const bool present = i < set.Count;
    button->SetVisible(present);
    button->SetDefault(false);
    button->SetCancel(false);
    if (!present)
    {
      button->SetModalResult(mrNone);
      continue;
    }
    button->SetCaption(TVYRDialogsStrs::MsgDlgButtons(set.Buttons[i]));
    button->SetCancel(set.Buttons[i] == mbCancel);
    button->SetModalResult(set.Results[i]);
  }
  // A default beyond the set falls back to the first button.
  TVYRButton* defaultButton = buttons[defaultIndex < set.Count ? defaultIndex : 0];
  defaultButton->SetDefault(true);
  SetActiveControl(defaultButton);
  if (Caption().empty())
    SetCaption(TVYRDialogsStrs::MsgDlgCaptions(FKind));
  FBringToFront = (AFlags & MB_SYSTEMMODAL) != 0;
  UpdateButtons();
}

int32_t TVYRMessageDialog::GetImageSize()
{
  return dpiApply(32, CurrentPPI());
}

void TVYRMessageDialog::LoadImage()
{
  if (FIcon)
    FreeAndNil(FIcon);
  if (!vyDialogIconLoader)
    return;
  try
  {
    FIcon = vyDialogIconLoader(Handle(), FKind, GetImageSize());
  }
  catch (const Exception&)
  {
    // A missing icon leaves the message without one; the message itself still shows.
    FIcon = nullptr;
  }
}

void TVYRMessageDialog::PlaceControls(TRect& ARect)
{
  const int32_t dpi = CurrentPPI();
  const int32_t size = FIcon ? GetImageSize() : 0;
  FIconRect = TRect(ARect.Left, ARect.Top, ARect.Left + size, ARect.Top + size);
  const int32_t gap = dpiApply(Padding()->Left(), dpi);
  if (FMessageLabel)
  {
    const int32_t left = FIconRect.Right + (FIcon ? gap : 0);
    const int32_t cap = Screen->Width() / 2;
    int32_t width = std::max(ARect.Right - left, 1);
    int32_t height = FMessageLabel->Height();
    (FMessageLabel->*TAutoSizeAccess::Hook)(width, height);
    if (width > cap)
    {
      // An unbreakable word wider than half the screen is cut there.
      width = cap;
      int32_t capped = cap;
      (FMessageLabel->*TAutoSizeAccess::Hook)(capped, height);
    }
    // The layout sizes the label from here on: its own sizing would undo the cap.
    FMessageLabel->SetAutoSize(false);
    FMessageLabel->SetBounds(left, ARect.Top, width, height);
    ARect.Right = std::max(ARect.Right, left + width);
    ARect.Top = std::max(ARect.Top + height, FIconRect.Bottom) + 2 * gap;
  }
  TVYRCustomInputDialog::PlaceControls(ARect);
}

void TVYRMessageDialog::DoShow()
{
  LoadImage();
  TVYRCustomInputDialog::DoShow();
  vyMessageBeep(FKind);
  if (FBringToFront)
    vySwitchToWindow(Handle());
}

void TVYRMessageDialog::Paint()
{
  TVYRCustomInputDialog::Paint();
  if (FIcon && FIconRect.Width() > 0 && FIconRect.Height() > 0)
    FIcon->DrawBlend(Canvas(), FIconRect, 255, true);
}

void vyMessageBeep(TMsgDlgType AKind)
{
  vyMessageBeep(MessageBeepTypes[AKind]);
}

int32_t vyMessageBox(HWND AWindow, const String& AText, const String& ACaption, uint32_t AFlags)
{
  if (!AWindow && Application->MainForm())
    AWindow = Application->MainForm()->Handle();
  TComponent* owner = Application;
  if (TWinControl* control = AWindow ? FindControl(AWindow) : nullptr)
    if (TCustomForm* form = GetParentForm(control, true))
      owner = form;
  TFreeGuard<TVYRMessageDialog> dialog(New<TVYRMessageDialog>(owner));
  dialog->SetCaption(ACaption);
  dialog->MessageLabel()->SetCaption(AText);
  dialog->Initialize(AFlags);
  return dialog->ShowModal();
}

void vyShowMessage(const String& AText)
{
  if (TCustomForm* form = Screen->ActiveCustomForm())
    vyMessageBox(form->Handle(), AText, form->Caption(), 0);
  else
    vyMessageBox(nullptr, AText, Application->Title(), 0);
}

// ---------------------------------------------------------------------------------------------
// Progress dialog and language dialog

VYR_IMPLEMENT_CLASS(TVYRProgressDialog, TVYRForm)
VYR_IMPLEMENT_CLASS(TVYRCustomLanguageDialog, TVYRForm)
VYR_IMPLEMENT_CLASS(TVYRLanguageDialog, TVYRCustomLanguageDialog)

namespace
{
// Percent of the total in 64 bits (a copy of several GiB passes 32 bits), halves rounded away
// from zero as the system's MulDiv does; a total below 1 counts as 1.
int64_t ProgressPercent(int64_t APosition, int64_t ATotal)
{
  const __int128 total = ATotal < 1 ? 1 : ATotal;
  const __int128 scaled = static_cast<__int128>(APosition) * 100;
  const __int128 half = total / 2;
  const __int128 result = (scaled >= 0 ? scaled + half : scaled - half) / total;
  if (result > INT64_MAX)
    return INT64_MAX;
  if (result < INT64_MIN)
    return INT64_MIN;
  return static_cast<int64_t>(result);
}
} // namespace

TVYRProgressDialog::TVYRProgressDialog(TComponent* AOwner) : TVYRForm(AOwner, 0)
{
}

TVYRProgressDialog::~TVYRProgressDialog()
{
  FreeAndNil(FAeroPeek);
}

void TVYRProgressDialog::AfterConstruction()
{
  TVYRForm::AfterConstruction();
  const int32_t dpi = CurrentPPI();
  SetKeyPreview(true);
  SetPosition(poOwnerFormCenter);
  SetBorderStyle(bsToolWindow);
  SetClientHeight(dpiApply(87, dpi));
  SetClientWidth(dpiApply(502, dpi));
  Padding()->SetAll(5);

  FTextLabel = New<TVYRLabel>(this);
  FTextLabel->SetAlignWithMargins(true);
  FTextLabel->SetAutoSize(true);
  FTextLabel->SetBounds(0, 0, dpiApply(100, dpi), dpiApply(16, dpi));
  FTextLabel->SetAlign(alTop);
  FTextLabel->SetParent(this);

  FProgressBar = New<TVYRProgressBar>(this);
  FProgressBar->SetAlignWithMargins(true);
  // Below the text line: top-aligned controls keep their order from top to bottom.
  FProgressBar->SetBounds(0, dpiApply(40, dpi), dpiApply(100, dpi), dpiApply(18, dpi));
  FProgressBar->SetAlign(alTop);
  FProgressBar->SetParent(this);

  FButtonCancel = New<TVYRButton>(this);
  FButtonCancel->SetCaption(TVYRDialogsStrs::MsgDlgButtons(mbCancel));
  FButtonCancel->SetBounds(dpiApply(195, dpi), dpiApply(54, dpi), dpiApply(115, dpi), dpiApply(25, dpi));
  FButtonCancel->OnClick = [this](TObject*) { Cancel(); };
  FButtonCancel->SetParent(this);
}

TVYRAeroPeek* TVYRProgressDialog::CreateAeroPeek()
{
  return New<TVYRAeroPeek>(this);
}

void TVYRProgressDialog::CreateParams(TCreateParams& AParams)
{
  TVYRForm::CreateParams(AParams);
  // Centred on its owner form, the dialog is that form's window too, so it stays above that form
  // (a form's window otherwise belongs to the main form or the application's window).
  if (!Parent() && !ParentWindow())
    if (auto* form = dynamic_cast<TCustomForm*>(Owner()); form && form->HandleAllocated())
      AParams.WndParent = form->Handle();
}

void TVYRProgressDialog::DoShow()
{
  SetCaption(FProgressCaption);
  if (ShowInTaskBar() == stAlways && !FAeroPeek)
    FAeroPeek = CreateAeroPeek();
  FButtonCancel->SetEnabled(static_cast<bool>(OnCancel));
  TVYRForm::DoShow();
  FShowing = true;
  TLeaveGuard shown([this] { FShowing = false; });
  Progress(0, 0, String());
}

void TVYRProgressDialog::Progress(int64_t APosition, int64_t ATotal, const String& AText)
{
  if (FShowProgressInCaption)
    SetCaption(L"[" + IntToStr(APosition) + L"/" + IntToStr(ATotal) + L"] " + FProgressCaption);
  FProgressBar->SetProgress(static_cast<float>(ProgressPercent(APosition, ATotal)));
  FProgressBar->Repaint();
  FTextLabel->SetCaption(AText.empty() ? FDefaultText : AText);
  FTextLabel->Repaint();
  if (FAeroPeek)
    FAeroPeek->UpdateProgress(APosition, ATotal);
  // The operation holds this thread: without this the Cancel button would never be clicked.
  if (!FShowing)
    Application->ProcessMessages();
}

void TVYRProgressDialog::Cancel()
{
  FButtonCancel->SetEnabled(false);
  if (OnCancel)
    OnCancel(this);
}

void TVYRProgressDialog::DoClose(TCloseAction& AAction)
{
  TVYRForm::DoClose(AAction);
  // A modal run that ends with the result the caller set closes: refusing it would restart the
  // modal loop forever, and the caller asked for it, so it is no request to cancel.
  if (FormState().Contains(fsModal) && ModalResult() != mrNone)
    return;
  // Closing is a request to cancel, which the caller answers: the form stays.
  AAction = caNone;
  Cancel();
}

namespace
{
// Escape without Shift, Ctrl or Alt: the dialog's cancel key.
bool IsCancelKey(uint16_t AKey, const TShiftState& AShift)
{
  return AKey == VK_ESCAPE && !AShift.Contains(ssShift) && !AShift.Contains(ssCtrl) && !AShift.Contains(ssAlt);
}
} // namespace

void TVYRProgressDialog::KeyDown(uint16_t& AKey, TShiftState AShift)
{
  if (IsCancelKey(AKey, AShift))
  {
    AKey = 0;
    Cancel();
    return;
  }
  TVYRForm::KeyDown(AKey, AShift);
}

bool TVYRProgressDialog::DialogChar(TMessage& AMessage)
{
  // Before the form's own Escape, which would end a modal run with Cancel: the caller decides.
  if (IsCancelKey(static_cast<uint16_t>(AMessage.WParam), KeyboardStateToShiftState()))
  {
    Cancel();
    return true;
  }
  return TVYRForm::DialogChar(AMessage);
}

void TVYRProgressDialog::WndProc(TMessage& AMessage)
{
  // Shown modally, the class library's close sets the result Cancel, which would end the run.
  if (AMessage.Msg == WM_CLOSE && FormState().Contains(fsModal))
  {
    Cancel();
    return;
  }
  TVYRForm::WndProc(AMessage);
}

// ---------------------------------------------------------------------------------------------
// TVYRCustomLanguageDialog

TVYRCustomLanguageDialog::TVYRCustomLanguageDialog(TComponent* AOwner) : TVYRForm(AOwner, 0)
{
  SetCaption(L"Select Language");
  SetPosition(poScreenCenter);
  SetBorderStyle(bsDialog);
  SetBorderIcons(TBorderIcons{});
  SetStayOnTop(true);
  SetDoubleBuffered(true);

  FButtonOK = New<TVYRButton>(this);
  FButtonOK->SetAlignWithMargins(true);
  FButtonOK->Margins()->SetMargins(TRect(60, 0, 60, 8));
  FButtonOK->SetAlign(alBottom);
  FButtonOK->SetModalResult(mrOk);
  FButtonOK->SetCaption(L"OK");
  FButtonOK->SetParent(this);

  FImages = New<TVYRImageList>(this);
  FImages->SetSize(16);

  FComboBox = New<TVYRImageComboBox>(this);
  FComboBox->SetAlignWithMargins(true);
  FComboBox->Margins()->SetAll(8);
  FComboBox->SetAlign(alTop);
  FComboBox->SetImages(FImages);
  FComboBox->SetParent(this);
}

void TVYRCustomLanguageDialog::AfterConstruction()
{
  TVYRForm::AfterConstruction();
  // The client size is set once the form is made; the limits are taken from the outer size of
  // the window.
  SetClientWidth(dpiApply(220, CurrentPPI()));
  SetClientHeight(dpiApply(75, CurrentPPI()));
  HandleNeeded();
  Constraints()->SetMinHeight(Height());
  Constraints()->SetMinWidth(Width());
  Constraints()->SetMaxWidth(Width());
  Populate();
}

void TVYRCustomLanguageDialog::Populate()
{
  FComboBox->Items()->Clear();
  FImages->Clear();
  TIcon* icon = New<TIcon>();
  TFreeGuard<TIcon> iconGuard(icon);
  EnumLangs([this, icon](TVYRIniFile* AFile, int32_t ATag) {
    TVYRLocalizationInfo info;
    LangGetInfo(AFile, info, icon);
    int32_t image = -1;
    if (!icon->Empty())
      image = FImages->AddIcon(icon);
    Add(info, ATag, image);
  });
  SelectDefaultLanguage();
}

void TVYRCustomLanguageDialog::Add(const TVYRLocalizationInfo& AInfo, int32_t ATag, int32_t AImageIndex)
{
  TVYRImageComboBoxItems* items = FComboBox->Items();
  int32_t position = 0;
  for (int32_t i = items->Count() - 1; i >= 0; --i)
    if (CompareText(items->Items(i)->Text(), AInfo.Name) <= 0)
    {
      position = i + 1;
      break;
    }
  TVYRImageComboBoxItem* item = static_cast<TVYRImageComboBoxItem*>(items->Insert(position));
  item->SetText(AInfo.Name);
  item->SetImageIndex(AImageIndex);
  item->SetTag(ATag);
  item->Data = reinterpret_cast<void*>(static_cast<intptr_t>(AInfo.LangId));
}

void TVYRCustomLanguageDialog::SelectDefaultLanguage()
{
  TVYRImageComboBoxItem* item = nullptr;
  TVYRImageComboBoxItems* items = FComboBox->Items();
  if (items->FindByData(reinterpret_cast<void*>(static_cast<intptr_t>(vyLangUserUILanguage())), item) ||
      items->FindByData(reinterpret_cast<void*>(static_cast<intptr_t>(0x0409)), item))
    FComboBox->SetItemIndex(item->Index());
  else
    FComboBox->SetItemIndex(items->Count() > 0 ? 0 : -1);
}

int32_t TVYRCustomLanguageDialog::GetSelectedTag()
{
  TVYRImageComboBoxItem* item = FComboBox->SelectedItem();
  return item ? static_cast<int32_t>(item->Tag()) : -1;
}

// ---------------------------------------------------------------------------------------------
// TVYRLanguageDialog

TVYRLanguageDialog::TVYRLanguageDialog(TComponent* AOwner) : TVYRCustomLanguageDialog(AOwner)
{
  FFiles = New<TVYRStringList>();
  LangGetFiles(FFiles);
}

TVYRLanguageDialog::~TVYRLanguageDialog()
{
  FreeAndNil(FFiles);
}

void TVYRLanguageDialog::EnumLangs(const TVYRLanguageDialogEnumProc& AProc)
{
  for (int32_t i = 0; i < FFiles->Count(); ++i)
  {
    TVYRIniFile* file = New<TVYRIniFile>();
    TFreeGuard<TVYRIniFile> guard(file);
    file->LoadFromFile(FFiles->GetString(i));
    AProc(file, i);
  }
}

void TVYRLanguageDialog::Execute(HWND AOwnerWindow)
{
  TComponent* owner = Application;
  if (TWinControl* control = FindControl(AOwnerWindow))
    if (TCustomForm* form = GetParentForm(control))
      owner = form;
  TVYRLanguageDialog* dialog = New<TVYRLanguageDialog>(owner);
  TFreeGuard<TVYRLanguageDialog> guard(dialog);
  dialog->ShowModal();
  const int32_t tag = dialog->GetSelectedTag();
  if (tag >= 0 && tag < dialog->Files()->Count())
    LangFile()->LoadFromFile(dialog->Files()->GetString(tag));
}

// ---------------------------------------------------------------------------------------------

void VYR_UI_Dialogs_DateTimeEditTexts_ClassConstructor()
{
  vySetDateTimeEditButtonTextProc([](bool ACancel) { return TVYRDialogsStrs::MsgDlgButtons(ACancel ? mbCancel : mbOK); });
}

void VYR_UI_Dialogs_DateTimeEditTexts_ClassDestructor()
{
  vySetDateTimeEditButtonTextProc(nullptr);
}
