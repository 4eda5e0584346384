// The authorization dialog: the small modal window the host shows while the user signs in to an
// online service in the web browser. It listens for the service's redirect on the loopback
// address, opens the authorization address in the browser and closes with OK once the host's
// consumer has accepted a redirect that belongs to this request; closing the window cancels.
#pragma once
#include "Layer.UI.Dialogs.h"

#include "System.h"
#include "System.SysUtils.h"
#include "VYR.Classes.h"
#include "VYR.Threading.h"
#include "VYR.UI.Controls.TextEdit.h"
#include "VYR.UI.Forms.h"
#include "VYR.Web.Auth.h"

#include <atomic>
#include <exception>
#include <functional>

class VYR_API TVYRAuthDialog : public TVYRForm
{
  VYR_CLASS(TVYRAuthDialog, TVYRForm)
public:
  // Supplies the service's authorization address.
  using TGetUrlFunc = std::function<String()>;

  // The listener's address, which services are registered with; only its port is used.
  static constexpr const Char* RedirectUrl = L"http://127.0.0.1:8090/";
  // The window's caption ("Authorization Master"); the service's name follows it. The form's own
  // caption property reads as TControl::Caption().
  static String Caption;
  // The waiting message painted when the caller gives none.
  static String Message;
  // Where the browser page sends the user after three seconds; empty for no redirect.
  static String AppHomeUrl;
  // The text of the refusal of a redirect that does not carry this request's state.
  static constexpr const Char* SStateMismatch = L"The authorization response does not belong to this request.";

  // Shows the dialog modally over AOwnerWindow (its owner window, never its parent) and answers
  // True when AReceiveProc accepted a redirect; the dialog is freed before returning. Raises
  // what the request raised (the address function, the browser's launch).
  static bool Execute(HWND AOwnerWindow, const TConsumerC<String>& AReceiveProc, const TGetUrlFunc& AGetUrlProc,
      const String& AServiceName, const String& AMessage);

  // A dialog owned by AOwnerWindow's form, 512 x 160, centred on the main form, with its
  // listener started. Raises when the listener's socket cannot be made.
  explicit TVYRAuthDialog(HWND AOwnerWindow);
  ~TVYRAuthDialog() override;
  void AfterConstruction() override;
  // Stops the listener (and waits for a consumer it is running) while the whole dialog lives.
  void BeforeDestruction() override;

  // The modal loop; ends at once, raising its error, when the request could not be sent.
  TModalResult ShowModal() override;

  const String& MessageText() const { return FMessageText; }
  void SetMessageText(const String& AValue);
  const TConsumerC<String>& ReceiveProc() const { return FReceiveProc; }
  void SetReceiveProc(const TConsumerC<String>& AValue) { FReceiveProc = AValue; }
  const TGetUrlFunc& GetUrlProc() const { return FGetUrlProc; }
  void SetGetUrlProc(const TGetUrlFunc& AValue) { FGetUrlProc = AValue; }
  TAuthServer* AuthServer() const { return FAuthServer; }
  TVYREdit* UrlEdit() const { return FUrlEdit; }

  // The address with this request's "state" parameter: the host's own when the address holds
  // a non-empty one, else a new random value added to the query (before a "#" fragment; an
  // empty "state=" makes way for it). AState receives the value a redirect must carry.
  static String AddState(const String& AUrl, String& AState);
  // 16 bytes from the system's random generator as 32 lower-case hexadecimal digits.
  static String NewState();

protected:
  void DoShow() override;
  void DblClick() override;
  void Paint() override;
  // Repaints at once, asks for the address, shows it in UrlEdit and opens it in the browser.
  virtual void SendAuthRequest();
  // The listener's handler, on the listener's thread: a redirect of this request goes to the
  // consumer; once it accepted one, the dialog closes with OK and later requests are ignored.
  virtual void OnReceive(const String& ARequest);

private:
  void StopListener();

  String FMessageText;
  TConsumerC<String> FReceiveProc;
  TGetUrlFunc FGetUrlProc;
  TAuthServer* FAuthServer = nullptr;
  TVYREdit* FUrlEdit = nullptr;
  // Guards the expected state and FClosing, which the listener's thread reads.
  TVYRCriticalSection FLock;
  String FExpectedState;
  bool FStateSent = false;
  bool FClosing = false;
  bool FRequestQueued = false;
  // What SendAuthRequest raised; ShowModal raises it again.
  std::exception_ptr FRequestError;
  // Set on the listener's thread once the consumer accepted a redirect.
  std::atomic<bool> FAccepted{false};
};

// ---------------------------------------------------------------------------------------------
// Start-up and shutdown of the module, run by the library's initialisation table (not exported).

void VYR_UI_Dialogs_Auth_Initialization();
void VYR_UI_Dialogs_Auth_Finalization();
