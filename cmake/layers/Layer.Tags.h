// The marker of layer Tags, which stands on Audio: its headers include it.
