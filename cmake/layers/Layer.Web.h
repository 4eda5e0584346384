// The marker of layer Web, which stands on Base.Services: its headers include it.
