// The marker of layer Data, which stands on Expressions, Base.Services: its headers include it.
