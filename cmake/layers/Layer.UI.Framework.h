// The marker of layer UI.Framework, which stands on Graphics: its headers include it.
