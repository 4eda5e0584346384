#include "VYR.UI.Dialogs.Auth.h"

#include "VYR.Graphics.h"
#include "VYR.Utils.DPIAware.h"
#include "VYR.Utils.Shell.h"
#include "VYR.Web.h"

#include <bcrypt.h>
#include <utility>

VYR_IMPLEMENT_CLASS(TVYRAuthDialog, TVYRForm)

String TVYRAuthDialog::Caption;
String TVYRAuthDialog::Message;
String TVYRAuthDialog::AppHomeUrl;

namespace
{
constexpr int32_t DialogWidth = 512;
constexpr int32_t DialogHeight = 160;
// The space round the message and the address field, at 96 DPI.
constexpr int32_t Indent = 12;

// The value of the query parameter AName of an address (its query alone: no fragment), and
// whether the query holds it at its start or after "&".
bool FindQueryParam(const String& AUrl, const String& AName, String& AValue)
{
  const size_t question = AUrl.find(L'?');
  if (question == String::npos)
    return false;
  const String key = AName + L"=";
  for (size_t position = question + 1; position != String::npos && position <= AUrl.size();)
  {
    const size_t end = AUrl.find(L'&', position);
    if (AUrl.compare(position, key.size(), key) == 0)
    {
      const size_t start = position + key.size();
      AValue = vyURLDecode(AUrl.substr(start, end == String::npos ? String::npos : end - start));
      return true;
    }
    position = end == String::npos ? end : end + 1;
  }
  return false;
}

// Takes every "AName=" without a value out of the query of AUrl (no fragment).
void RemoveEmptyQueryParam(String& AUrl, const String& AName)
{
  const size_t question = AUrl.find(L'?');
  if (question == String::npos)
    return;
  const String key = AName + L"=";
  for (size_t position = question + 1; position < AUrl.size();)
  {
    const size_t end = AUrl.find(L'&', position);
    const size_t length = (end == String::npos ? AUrl.size() : end) - position;
    if (length == key.size() && AUrl.compare(position, key.size(), key) == 0)
      AUrl.erase(position, end == String::npos ? String::npos : length + 1);
    else
      position = end == String::npos ? end : end + 1;
  }
}
} // namespace

// ---------------------------------------------------------------------------------------------
// TVYRAuthDialog

bool TVYRAuthDialog::Execute(HWND AOwnerWindow, const TConsumerC<String>& AReceiveProc, const TGetUrlFunc& AGetUrlProc,
    const String& AServiceName, const String& AMessage)
{
  TFreeGuard<TVYRAuthDialog> dialog(New<TVYRAuthDialog>(AOwnerWindow));
  dialog->SetCaption(AServiceName.empty() ? Caption : Caption + L" - " + AServiceName);
  dialog->SetMessageText(AMessage.empty() ? Message : AMessage);
  dialog->SetReceiveProc(AReceiveProc);
  dialog->SetGetUrlProc(AGetUrlProc);
  return dialog->ShowModal() == mrOk;
}

TVYRAuthDialog::TVYRAuthDialog(HWND AOwnerWindow) : TVYRForm(AOwnerWindow, true)
{
  FUrlEdit = New<TVYREdit>(this);
  FUrlEdit->SetVisible(false);
  FUrlEdit->SetReadOnly(true);
  FUrlEdit->Margins()->SetAll(Indent);
  FUrlEdit->SetAlignWithMargins(true);
  FUrlEdit->SetAlign(alBottom);
  FUrlEdit->SetParent(this);

  // Last: nothing after it can fail, so a listener once started is always stopped by the
  // destruction.
  TVYRWebURL redirect;
  redirect.ParseHttp(RedirectUrl);
  FAuthServer = New<TAuthServer>(redirect.Port, [this](const String& ARequest) { OnReceive(ARequest); }, AppHomeUrl);
}

void TVYRAuthDialog::AfterConstruction()
{
  // The new form's defaults are set while the form base completes its construction.
  TVYRForm::AfterConstruction();
  SetBorderStyle(bsDialog);
  SetPosition(poMainFormCenter);
  SetBounds(Left(), Top(), DialogWidth, DialogHeight);
}

TVYRAuthDialog::~TVYRAuthDialog()
{
  // Covers a dialog undone without BeforeDestruction (its AfterConstruction raised).
  StopListener();
}

void TVYRAuthDialog::BeforeDestruction()
{
  StopListener();
  TVYRForm::BeforeDestruction();
}

void TVYRAuthDialog::StopListener()
{
  {
    // A consumer finishing from now on closes nothing: its acceptance is no longer queued.
    TVYRLockScope lock(&FLock);
    FClosing = true;
  }
  TVYRMainThread::Unsubscribe(this);
  // Waits for the listener's thread; the wait serves the main-thread calls a running consumer
  // makes, so such a consumer completes.
  FreeAndNil(FAuthServer);
}

void TVYRAuthDialog::SetMessageText(const String& AValue)
{
  FMessageText = AValue;
  Invalidate();
}

void TVYRAuthDialog::DoShow()
{
  TVYRForm::DoShow();
  // The window shows first; the browser opens once.
  if (!FRequestQueued)
  {
    FRequestQueued = true;
    TVYRMainThread::RunPostponed(
        [this] {
          try
          {
            SendAuthRequest();
          }
          catch (...)
          {
            // No redirect can come for a request never sent: the wait ends with the error.
            FRequestError = std::current_exception();
            SetModalResult(mrAbort);
          }
        },
        this);
  }
}

TModalResult TVYRAuthDialog::ShowModal()
{
  const TModalResult result = TVYRForm::ShowModal();
  if (FRequestError)
    std::rethrow_exception(std::exchange(FRequestError, nullptr));
  return result;
}

void TVYRAuthDialog::SendAuthRequest()
{
  Update();
  String url = FGetUrlProc ? FGetUrlProc() : String();
  if (!url.empty())
  {
    String state;
    url = AddState(url, state);
    // Before the browser opens: its redirect may arrive at once.
    TVYRLockScope lock(&FLock);
    FExpectedState = state;
    FStateSent = true;
  }
  FUrlEdit->SetText(url);
  ShellExecuteURL(url);
}

void TVYRAuthDialog::OnReceive(const String& ARequest)
{
  if (FAccepted.load())
    return;
  {
    // A redirect not tied to this request (another program, a page the user opened, a flow of
    // another dialog) never reaches the consumer.
    TVYRLockScope lock(&FLock);
    if (FClosing)
      return;
    if (!FStateSent || TOAuth2::ExtractParam(ARequest, L"state") != FExpectedState)
      throw EInvalidOperation(SStateMismatch);
  }
  if (FReceiveProc)
    FReceiveProc(ARequest);
  // The listener serves one request at a time, so no second request passes the check above.
  FAccepted.store(true);
  TVYRLockScope lock(&FLock);
  if (!FClosing)
    TVYRMainThread::RunPostponed([this] { SetModalResult(mrOk); }, this);
}

void TVYRAuthDialog::DblClick()
{
  TVYRForm::DblClick();
  FUrlEdit->SetVisible(true);
}

void TVYRAuthDialog::Paint()
{
  TVYRForm::Paint();
  TCanvas* canvas = Canvas();
  canvas->Font()->Assign(Font());
  canvas->Font()->SetColor(Style()->ColorText()->AsColor());
  canvas->Brush()->SetStyle(bsClear);
  const int32_t indent = dpiApply(Indent, CurrentPPI());
  TRect area = GetClientRect();
  area.Left += indent;
  area.Top += indent;
  area.Right -= indent;
  area.Bottom -= indent;
  vyTextDraw(canvas, FMessageText, area, taLeftJustify, taVerticalCenter, false, false, true);
}

String TVYRAuthDialog::AddState(const String& AUrl, String& AState)
{
  const size_t hash = AUrl.find(L'#');
  String address = AUrl.substr(0, hash);
  // A state the host put in the address stays: its flow may check it as well. An empty one
  // would let through every redirect without a state.
  if (FindQueryParam(address, L"state", AState) && !AState.empty())
    return AUrl;
  RemoveEmptyQueryParam(address, L"state");
  AState = NewState();
  String separator;
  if (address.find(L'?') == String::npos)
    separator = L"?";
  else if (!address.ends_with(L'?') && !address.ends_with(L'&'))
    separator = L"&";
  return address + separator + L"state=" + AState + (hash == String::npos ? String() : AUrl.substr(hash));
}

String TVYRAuthDialog::NewState()
{
  uint8_t bytes[16];
  const NTSTATUS status = BCryptGenRandom(nullptr, bytes, sizeof(bytes), BCRYPT_USE_SYSTEM_PREFERRED_RNG);
  if (status < 0)
    throw EOSError(Format(L"The system's random generator failed (status %x)", {static_cast<int32_t>(status)}),
        static_cast<DWORD>(status));
  static constexpr Char Digits[] = L"0123456789abcdef";
  String result;
  for (uint8_t b : bytes)
  {
    result += Digits[b >> 4];
    result += Digits[b & 15];
  }
  return result;
}

// ---------------------------------------------------------------------------------------------
// Start-up and shutdown

void VYR_UI_Dialogs_Auth_Initialization()
{
  TVYRAuthDialog::Caption = L"Authorization Master";
  TVYRAuthDialog::Message = L"Waiting for authorization...\r\nPlease complete authorization request in your browser.\r\n\r\n"
                            L"To cancel the operation just close the window.";
}

void VYR_UI_Dialogs_Auth_Finalization()
{
  TVYRAuthDialog::Caption.clear();
  TVYRAuthDialog::Message.clear();
  TVYRAuthDialog::AppHomeUrl.clear();
}
