// The marker of layer Graphics, which stands on Base.Services: its headers include it.
