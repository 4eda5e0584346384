// The marker of layer UI.Controls, which stands on UI.Framework: its headers include it.
