// The marker of layer Player, which stands on UI.Dialogs: its headers include it.
